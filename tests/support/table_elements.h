// The run state's tables and work buffer, read and written as doubles in
// whichever precision the run uses (doubles when runState.usesDoubles is 1,
// floats otherwise), so a test reads the same in every form.
#pragma once

namespace test_support {

bool runUsesDoubles();

double result(int j);
double operand(int j);
double reference(int j);
double workElement(int i);

void setResult(int j, double value);
void setOperand(int j, double value);
void setReference(int j, double value);
void setWorkElement(int i, double value);

// Every entry of the results table.
void fillResults(double value);

// A planted fault for an element holding `original`: NaN in a form with
// IEEE arithmetic, a finite change in 3DNow!, which has no NaN (an emulator
// may carry one through where the real processor would not).
double faultyValue(double original, bool formHasNan);

}  // namespace test_support
