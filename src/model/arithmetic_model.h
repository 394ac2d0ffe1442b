// An independent model of what the kernels compute, in plain C++.
//
// The kernels check every call against references that they captured
// themselves, which catches a unit that computes differently from call to
// call but not a kernel that is wrong the same way every time. The model
// stands behind those references: from the operand table alone it builds
// each lane's constants (0.6/x, 0.5x, -0.7x, 1.4x) and runs the chain
// (xA)B + C + D in the same order, one rounding per operation, in the
// element's own precision. It shares nothing with the kernels but the
// operand table: it reads neither the work buffer's constants nor the
// staging area, so a wrong layout cannot pass both.
#pragma once

#include <cstddef>
#include <cstdint>

// The first element where a kernel's output parts from the model, or none.
// Bits are the element's own (the low 32 in single precision).
struct ModelDifference {
    bool found = false;
    std::size_t element = 0;
    std::uint64_t actualBits = 0;
    std::uint64_t modelBits = 0;
};

// CPU scope: all 1024 results of a reference-pass call with `repeatCount`
// (25 passes of two chains per repetition, every operand in its own lane).
ModelDifference compareWithComputeModel(const float* operands, const float* results,
                                        std::int32_t repeatCount);
ModelDifference compareWithComputeModel(const double* operands, const double* results,
                                        std::int32_t repeatCount);

// CACHE scope: the results a call over `elements` work-buffer elements
// leaves, with windows of 8 x `lanes` operands and one chunk of four
// windows' constants each (1024 passes of one chain per repetition). Only
// the entries that the walked windows cover are compared.
ModelDifference compareWithCacheModel(const float* operands, const float* results, int lanes,
                                      std::int32_t elements, std::int32_t repeatCount);
ModelDifference compareWithCacheModel(const double* operands, const double* results, int lanes,
                                      std::int32_t elements, std::int32_t repeatCount);

// The peak forms: every step one fused multiply-add, acc <- acc x R + q
// with R = -0.999 and q built from the lane's operand x, rounded once
// (model/fused_multiply_add.h). CPU scope: q = 3x, `steps` steps from x.
// CACHE scope: one step with each of the chunk's quarters 3x, 2.5x, 3.5x
// and 4x per pass, 1024 passes per repetition, windows and entries as
// above.
// NEON's step (FusedStep::TwoProductAdds) is two fused multiply-adds that
// each add a product into the accumulator, each rounded once: acc <- acc +
// acc x M, then acc <- acc + Q x M, with M = -1.999 and Q = -1.5x (CPU);
// the chunk's quarters -1.5x, -1.25x, -1.75x and -2x (CACHE).
enum class FusedStep { MultiplyAdd, TwoProductAdds };
ModelDifference compareWithFusedComputeModel(const float* operands, const float* results,
                                             std::int32_t steps, FusedStep step);
ModelDifference compareWithFusedComputeModel(const double* operands, const double* results,
                                             std::int32_t steps, FusedStep step);
ModelDifference compareWithFusedCacheModel(const float* operands, const float* results, int lanes,
                                           std::int32_t elements, std::int32_t repeatCount,
                                           FusedStep step);
ModelDifference compareWithFusedCacheModel(const double* operands, const double* results, int lanes,
                                           std::int32_t elements, std::int32_t repeatCount,
                                           FusedStep step);

// RAM scope: the whole buffer after a write phase, back-to-back copies of
// the 8 x `lanes` operands from `windowStart` on, the first and the last
// copy negated.
ModelDifference compareWithMemoryModel(const float* operands, const float* buffer, int lanes,
                                       std::size_t elements, std::int32_t windowStart);
ModelDifference compareWithMemoryModel(const double* operands, const double* buffer, int lanes,
                                       std::size_t elements, std::int32_t windowStart);
