#include "cache_layout.h"

void layOutCacheChunks() {}
