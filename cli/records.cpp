#include "records.h"

#include <algorithm>
#include <unordered_map>

#include "name_analysis.h"

namespace nullvor {

namespace {

#ifdef _WIN32
constexpr const char* kSystem = "Windows";
// A drive's path or a share's: what the pass records on Windows.
bool IsAbsolute(std::string_view folder) {
  const bool drive = folder.size() >= 3 && ((folder[0] | 0x20) >= 'a' && (folder[0] | 0x20) <= 'z') &&
                     folder[1] == ':' && folder[2] == '\\';
  return drive || folder.rfind("\\\\", 0) == 0;
}
// "/" is a separator too there, and ":" names a stream of a file.
constexpr std::string_view kNotInNames = "/:";
#else
constexpr const char* kSystem = "Linux";
bool IsAbsolute(std::string_view folder) { return !folder.empty() && folder[0] == '/'; }
constexpr std::string_view kNotInNames = "";
#endif

struct Split {
  std::string_view folder, name;
};

// A path as a folder (with its separator) and a bare name; false where it
// names no file of a folder of this system.
bool SplitPath(std::string_view path, Split& out, std::string& why) {
  const std::size_t at = path.rfind(kPathSeparator);
  if (at == std::string_view::npos || !IsAbsolute(path.substr(0, at + 1))) {
    why = ", keinen vollständigen Pfad unter " + std::string(kSystem);
    return false;
  }
  out = {path.substr(0, at + 1), path.substr(at + 1)};
  if (out.name.empty() || out.name == "." || out.name == ".." ||
      out.name.find_first_of(kNotInNames) != std::string_view::npos) {
    why = ", keine Datei";
    return false;
  }
  return true;
}

}  // namespace

UndoPlan PlanUndo(std::string_view stream, const Quoting& quoting) {
  const auto quote = [&quoting](std::string_view text) { return "„" + Quoted(text, quoting) + "“"; };
  UndoPlan plan;
  struct Rename {
    std::string_view folder, oldName, newName;
  };
  std::vector<Rename> renames;
  // Room for every record at once: growing by copies costs as much here as
  // reading the stream.
  renames.reserve(static_cast<std::size_t>(std::count(stream.begin(), stream.end(), '\0')) / 3);
  std::size_t record = 0;
  while (!stream.empty()) {
    ++record;
    std::string_view field[3];
    for (std::string_view& f : field) {
      const std::size_t end = stream.find('\0');
      if (end == std::string_view::npos) {
        plan.BadRecord = record;
        plan.Why = "ist unvollständig: der Datenstrom endet mitten darin";
        return plan;
      }
      f = stream.substr(0, end);
      stream.remove_prefix(end + 1);
    }
    if (!field[2].empty()) continue;  // the file kept its name
    Split from, to;
    std::string why;
    if (!SplitPath(field[0], from, why)) {
      plan.Why = "nennt " + quote(field[0]) + why;
    } else if (!SplitPath(field[1], to, why)) {
      plan.Why = "nennt " + quote(field[1]) + why;
    } else if (from.folder != to.folder) {
      plan.Why = "nennt alten und neuen Pfad in zwei Ordnern";
    } else if (!(from.name.size() < to.name.size() ? PadsTo(from.name, to.name) : PadsTo(to.name, from.name))) {
      plan.Why = "nennt " + quote(from.name) + " und " + quote(to.name) +
                 ", die sich nicht nur in Nullen vor der Zahl unterscheiden";
    }
    if (!plan.Why.empty()) {
      plan.BadRecord = record;
      return plan;
    }
    renames.push_back({from.folder, from.name, to.name});
  }

  // Each rename's folder, counted first so that each folder's steps are
  // made in room of their own; renames of one folder mostly follow one
  // another, so the folder is looked up only where it changes.
  std::unordered_map<std::string_view, std::size_t> folderAt;
  std::vector<std::size_t> in(renames.size());
  std::vector<std::size_t> count;
  std::string_view last;
  std::size_t lastAt = 0;
  for (std::size_t i = renames.size(); i-- > 0;) {
    if (renames[i].folder != last || count.empty()) {
      const auto [at, added] = folderAt.try_emplace(renames[i].folder, plan.Folders.size());
      if (added) {
        plan.Folders.push_back({std::string(renames[i].folder), {}});
        count.push_back(0);
      }
      last = renames[i].folder;
      lastAt = at->second;
    }
    in[i] = lastAt;
    ++count[lastAt];
  }
  for (std::size_t f = 0; f < plan.Folders.size(); ++f) plan.Folders[f].Steps.reserve(count[f]);
  for (std::size_t i = renames.size(); i-- > 0;)
    plan.Folders[in[i]].Steps.push_back({std::string(renames[i].newName), std::string(renames[i].oldName)});
  return plan;
}

}  // namespace nullvor
