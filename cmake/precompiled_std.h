// The standard headers that most of the libraries' C++ sources include, precompiled once
// where the compiler profits from it (see BRENMOOR_LIBRARY_PCH). Each source still
// includes what it uses: the builds without this header check that.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
