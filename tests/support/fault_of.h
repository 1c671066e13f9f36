// The number of the fault an operation raises, or 0 when it raises none.
#pragma once

#include "base/fault.h"

namespace testing_support {

int FaultOf(const auto& operation) {
  try {
    operation();
  } catch (const fault::Fault& failure) {
    return failure.number;
  }
  return 0;
}

}  // namespace testing_support
