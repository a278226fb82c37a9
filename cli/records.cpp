#include "records.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>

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
// Whether `text` is how such a path begins.
bool BeginsAbsolute(std::string_view text) {
  const bool drive = !text.empty() && (text[0] | 0x20) >= 'a' && (text[0] | 0x20) <= 'z' &&
                     (text.size() < 2 || text[1] == ':') && (text.size() < 3 || text[2] == '\\');
  return drive || (!text.empty() && text[0] == '\\' && (text.size() < 2 || text[1] == '\\'));
}
#else
constexpr const char* kSystem = "Linux";
bool IsAbsolute(std::string_view folder) { return !folder.empty() && folder[0] == '/'; }
bool BeginsAbsolute(std::string_view text) { return IsAbsolute(text); }
constexpr std::string_view kNotInNames = "";
#endif
// Far beyond any name a file system takes.
constexpr std::size_t kLongestName = 4096;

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
  if (out.name.empty() || out.name == "." || out.name == ".." || out.name.size() > kLongestName ||
      out.name.find_first_of(kNotInNames) != std::string_view::npos) {
    why = ", keine Datei";
    return false;
  }
  return true;
}

}  // namespace

namespace records {

void Names(std::string& out, std::string_view folder, std::string_view name, std::string_view newName) {
  out.assign(folder).append(name).push_back('\0');
  out.append(folder).append(newName).push_back('\0');
}

void Outcome(std::string& out, std::string_view reason) { out.append(reason).push_back('\0'); }

void Store(char* at, std::string_view bytes) {
  if (bytes.empty()) return;
  std::memcpy(at + 1, bytes.data() + 1, bytes.size() - 1);
  // Only the order of the stores matters, as no other thread reads them:
  // what a killed process stored stays in the file's pages, in that order.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  at[0] = bytes[0];
}

void Append(char* at, std::string_view bytes) { std::memcpy(at, bytes.data(), bytes.size()); }

}  // namespace records

bool UndoPlanner::Bad(std::string why) {
  plan_.BadRecord = record_;
  plan_.Why = std::move(why);
  plan_.Folders.clear();
  return false;
}

bool UndoPlanner::Record(std::string_view old, std::string_view now, std::string_view reason, UndoSteps::Known known) {
  lastIsRename_ = false;
  if (!reason.empty()) return true;  // the file kept its name
  const auto quote = [this](std::string_view text) { return Named(text, quoting_); };
  Split from, to;
  std::string why;
  if (!SplitPath(old, from, why)) return Bad("nennt " + quote(old) + why);
  if (known == UndoSteps::Known::NameCut) {
    // All that is known of the new path is how it begins, in the same folder.
    const std::size_t common = std::min(now.size(), from.folder.size());
    if (now.substr(0, common) != from.folder.substr(0, common))
      return Bad("nennt alten und neuen Pfad in zwei Ordnern");
    to = {from.folder, now.size() > from.folder.size() ? now.substr(from.folder.size()) : std::string_view()};
  } else {
    if (!SplitPath(now, to, why)) return Bad("nennt " + quote(now) + why);
    if (from.folder != to.folder) return Bad("nennt alten und neuen Pfad in zwei Ordnern");
    if (!(from.name.size() < to.name.size() ? PadsTo(from.name, to.name) : PadsTo(to.name, from.name)))
      return Bad("nennt " + quote(from.name) + " und " + quote(to.name) +
                 ", die sich nicht nur in Nullen vor der Zahl unterscheiden");
  }
  const auto [at, added] = folderAt_.try_emplace(std::string(from.folder), plan_.Folders.size());
  if (added) {
    plan_.Folders.push_back({std::string(from.folder), {}});
    lastRecord_.push_back(0);
  }
  plan_.Folders[at->second].Steps.Add(to.name, from.name, known);
  lastRecord_[at->second] = record_;
  lastFolder_ = at->second;
  lastIsRename_ = known == UndoSteps::Known::Whole;
  return true;
}

bool UndoPlanner::Feed(std::string_view piece) {
  if (plan_.BadRecord != 0) return false;
  while (!piece.empty()) {
    if (ended_) {
      // After the end: zeros of room reserved and not used, and what a
      // kill left of the one record it cut, all but its first byte, which
      // holds at most its two names' ends.
      for (const char c : piece) {
        if (c == '\0') {
          ++zerosAfter_;
        } else {
          nulsInCut_ += zerosAfter_;
          zerosAfter_ = 0;
        }
      }
      if (nulsInCut_ > 2) {
        ++record_;
        return Bad("folgt auf das Ende der Datensätze: die Datei ist keine von --records");
      }
      return true;
    }
    if (partial_.empty() && piece[0] == '\0') {
      // A kill may have left the last record's reason unwritten: its NUL
      // then is the first zero of the room after it.
      ended_ = true;
      if (lastIsRename_) {
        UndoSteps& steps = plan_.Folders[lastFolder_].Steps;
        steps.SetWhat(steps.Count() - 1, UndoSteps::Known::InFlight);
      }
      piece.remove_prefix(1);
      continue;
    }
    // A record ends with its third NUL; one begun in an earlier piece goes on here.
    std::size_t end = 0, nuls = static_cast<std::size_t>(std::count(partial_.begin(), partial_.end(), '\0'));
    while (nuls < 3) {
      end = piece.find('\0', end);
      if (end == std::string_view::npos) break;
      ++end;
      ++nuls;
    }
    if (nuls < 3) {
      partial_.append(piece);
      return true;
    }
    ++record_;
    std::string_view whole;
    if (partial_.empty()) {
      whole = piece.substr(0, end);
    } else {
      partial_.append(piece.substr(0, end));
      whole = partial_;
    }
    std::string_view field[3];
    for (std::string_view& f : field) {
      const std::size_t nul = whole.find('\0');
      f = whole.substr(0, nul);
      whole.remove_prefix(nul + 1);
    }
    if (!Record(field[0], field[1], field[2], UndoSteps::Known::Whole)) return false;
    partial_.clear();
    piece.remove_prefix(end);
  }
  return true;
}

UndoPlan UndoPlanner::Finish() {
  if (plan_.BadRecord == 0 && !partial_.empty()) {
    // Cut off by a kill in the middle of writing it: the rename in flight.
    ++record_;
    const std::size_t first = partial_.find('\0');
    if (first == std::string::npos) {
      // Only the start of an absolute path of this system is a cut record's.
      if (BeginsAbsolute(partial_)) plan_.CutRecord = record_;
      else Bad("ist unvollständig: der Datenstrom endet mitten darin");
    } else {
      const std::string_view rest = std::string_view(partial_).substr(first + 1);
      const std::size_t second = rest.find('\0');
      const std::string_view old = std::string_view(partial_).substr(0, first);
      if (second == std::string_view::npos) Record(old, rest, {}, UndoSteps::Known::NameCut);
      else Record(old, rest.substr(0, second), rest.substr(second + 1), UndoSteps::Known::InFlight);
    }
  }
  if (plan_.BadRecord != 0) return std::move(plan_);
  // The folders last recorded first, each with its renames last first.
  std::vector<std::size_t> order(plan_.Folders.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [this](std::size_t a, std::size_t b) { return lastRecord_[a] > lastRecord_[b]; });
  UndoPlan plan;
  plan.CutRecord = plan_.CutRecord;
  for (const std::size_t f : order) {
    plan.Folders.push_back(std::move(plan_.Folders[f]));
    plan.Folders.back().Steps.Reverse();
  }
  return plan;
}

UndoPlan PlanUndo(std::string_view stream, const Quoting& quoting) {
  UndoPlanner planner(quoting);
  planner.Feed(stream);
  return planner.Finish();
}

}  // namespace nullvor
