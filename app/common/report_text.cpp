/*
 * Puts the result of a pass or an undo into German text. ReportSummary stays empty when there was
 * no folder error, stop or failure, while UndoSummary has a count line in every case.
 * ReportDetails lists the failures one by one, sorted by the caller's comparison. AddLine joins
 * the lines for all three.
 */
#include "report_text.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "folder_text.h"
#include "reasons.h"

namespace nullvor {

namespace {

// The break goes before a line, not after it, so the text gets no trailing one.
void AddLine(std::string& text, const std::string& line) {
  if (!text.empty()) text += '\n';
  text += line;
}

// A folder text that names no folder never reaches the engine; its reason
// is the window's own.
std::string FolderReason(std::error_code ec) {
  // An empty reason means the code is not from FolderOfText, so the folder reasons for other
  // errors apply.
  std::string reason = GermanFolderTextReason(ec);
  return reason.empty() ? GermanFolderReason(ec) : reason;
}

}  // namespace

std::string ProgressText(std::size_t done, std::size_t total) {
  return GermanCount(done) + " von " + FileCount(total);
}

std::string ReportSummary(const PassReport& report) {
  std::string text;
  if (report.ListError)
    AddLine(text, "Der Ordner „" + report.FolderText + "“ konnte nicht gelesen werden: " +
                      FolderReason(report.ListError) + ".");
  if (report.Stopped)
    AddLine(text, "Abgebrochen nach " + ProgressText(report.Done, report.Total) + ".");
  // A folder error with nothing renamed gets no count, as its own line says enough; if files were
  // renamed before the error, the count is told.
  if (!report.Failures.empty() || report.Stopped || (report.ListError && report.Renamed > 0)) {
    const std::size_t renamed = report.Renamed, failed = report.Failures.size();
    AddLine(text, renamed == 0   ? "Keine Datei wurde umbenannt."
                  : renamed == 1 ? "1 Datei wurde umbenannt."
                                 : GermanCount(renamed) + " Dateien wurden umbenannt.");
    if (failed > 0)
      AddLine(text, failed == 1 ? "1 Datei konnte nicht umbenannt werden."
                                : GermanCount(failed) + " Dateien konnten nicht umbenannt werden.");
  }
  return text;
}

std::string UndoSummary(const PassReport& undo) {
  std::string text;
  if (undo.ListError)
    AddLine(text,
            "Der Ordner „" + undo.FolderText + "“ ließ sich nicht öffnen: " + GermanFolderReason(undo.ListError) + ".");
  if (undo.Stopped) AddLine(text, "Abgebrochen nach " + ProgressText(undo.Done, undo.Total) + ".");
  const std::size_t back = undo.Renamed, failed = undo.Failures.size();
  AddLine(text, back == 0   ? "Keine Datei hat ihren alten Namen wieder."
                : back == 1 ? "1 Datei hat ihren alten Namen wieder."
                            : GermanCount(back) + " Dateien haben ihren alten Namen wieder.");
  if (failed > 0)
    AddLine(text, failed == 1 ? "1 Datei konnte ihren alten Namen nicht wiederbekommen."
                              : GermanCount(failed) + " Dateien konnten ihren alten Namen nicht wiederbekommen.");
  return text;
}

std::string ReportDetails(const PassReport& report, std::size_t mostEntries, const NameOrder& before) {
  const std::vector<RenameFailure>& failures = report.Failures;
  // Sorts indices, so the const report stays as it is and no failure is copied.
  std::vector<std::size_t> order(failures.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable: names the order takes for equal keep the listing's order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return before(failures[a].Name, failures[b].Name); });
  std::string text;
  std::size_t entries = 0;
  for (const std::size_t i : order) {
    // Together with the break AddLine adds, this makes the blank line between entries.
    if (!text.empty()) text += '\n';
    // Compares the entries already written: with a limit of 1000 and 1003 failures, the 1001st
    // round writes "… und 3 weitere." and ends. Exactly 1000 failures get no such line.
    if (entries++ == mostEntries) {
      AddLine(text, "… und " + GermanCount(failures.size() - mostEntries) + " weitere.");
      break;
    }
    const RenameFailure& f = failures[i];
    AddLine(text, f.Name + " → " + f.NewName + ": " + GermanRenameReason(f.Error));
  }
  return text;
}

}  // namespace nullvor
