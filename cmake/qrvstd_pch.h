// The standard headers the engine's units share, compiled once per build
// (see VANTREL_PCH in CMakeLists.txt). Parsing them was most of an engine
// unit's compile time. Only standard headers belong here: a project
// header would become visible to every unit, whether it includes it or not.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
