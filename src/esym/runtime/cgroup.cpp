/*
 * Turns the text of a process's cgroup membership into the folders whose limit files apply to it.
 * Lines for other controllers are skipped, and the callback gets the process's own folder first,
 * then each parent. No file is opened here: callers read inside the callback and strip the
 * contents with trimmed().
 */
#include "esym/runtime/cgroup.hpp"

#include <algorithm>

namespace esym::cgroup {

namespace {

// Whether a comma-separated list of controllers names `controller`.
bool names(std::string_view controllers, std::string_view controller) {
  while (!controllers.empty()) {
    const std::size_t comma = std::min(controllers.find(','), controllers.size());
    if (controllers.substr(0, comma) == controller) return true;
    // The last name has no comma, so the cut is capped at the size: remove_prefix past the end is
    // undefined.
    controllers.remove_prefix(std::min(comma + 1, controllers.size()));
  }
  return false;
}

}  // namespace

void for_each_folder(std::string_view membership, std::string_view controller,
                     const std::function<void(const std::string& folder, bool v2)>& visit) {
  while (!membership.empty()) {
    // Lines "hierarchy:controllers:path"; v2's is "0::path".
    const std::size_t end = std::min(membership.find('\n'), membership.size());
    const std::string_view line = membership.substr(0, end);
    membership.remove_prefix(std::min(end + 1, membership.size()));
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view hierarchy = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const bool v2 = hierarchy == "0" && controllers.empty();
    if (!v2 && !names(controllers, controller)) continue;
    const std::string root =
        v2 ? std::string("/sys/fs/cgroup") : "/sys/fs/cgroup/" + std::string(controller);
    std::string path(line.substr(second + 1));
    if (!path.starts_with('/')) continue;
    for (;;) {
      if (path.size() > 1 && path.ends_with('/')) path.pop_back();
      visit(path == "/" ? root : root + path, v2);
      if (path == "/") break;
      // Cuts the last component but keeps the leading slash: "/a/b" becomes "/a", then "/", whose
      // visit ends the loop.
      path.erase(std::max<std::size_t>(path.rfind('/'), 1));
    }
  }
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // The result points into the caller's text, which must outlive it.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace esym::cgroup
