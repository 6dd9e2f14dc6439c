#include "quorvane/core/heuristics.h"

#include <gtest/gtest.h>

#include "quorvane/core/tests/judging_fixture.h"

using namespace quorvane;
using namespace quorvane::testing_support;

namespace {}  // namespace
