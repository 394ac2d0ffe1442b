#pragma once

// Writes the chunks of constant vectors that the cache kernels read into the
// work buffer of a CACHE run. (Being built.)
void layOutCacheChunks();
