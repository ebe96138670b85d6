// The headers that most test sources include, precompiled once for every test executable
// where the compiler profits from it (see BRENMOOR_TEST_PCH). A test source still includes
// what it uses itself: the build without the precompiled header checks that.
#ifndef BRENMOOR_TESTS_SUPPORT_PRECOMPILED_H
#define BRENMOOR_TESTS_SUPPORT_PRECOMPILED_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#endif
