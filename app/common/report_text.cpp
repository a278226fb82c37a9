#include "report_text.h"

#include "reasons.h"

namespace nullvor {

namespace {

void AddLine(std::string& text, const std::string& line) {
  if (!text.empty()) text += '\n';
  text += line;
}

}  // namespace

std::string ProgressText(std::size_t done, std::size_t total) {
  return GermanCount(done) + " von " + FileCount(total);
}

std::string ReportSummary(const PassReport& report) {
  std::string text;
  if (report.ListError)
    AddLine(text, "Der Ordner „" + report.Folder + "“ konnte nicht gelesen werden: " +
                      GermanFolderReason(report.ListError) + ".");
  if (report.Stopped)
    AddLine(text, "Abgebrochen nach " + ProgressText(report.Done, report.Total) + ".");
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

std::string ReportDetails(const PassReport& report, std::size_t mostLines) {
  std::string text;
  std::size_t lines = 0;
  for (const RenameFailure& f : report.Failures) {
    if (lines++ == mostLines) {
      AddLine(text, "… und " + GermanCount(report.Failures.size() - mostLines) + " weitere.");
      break;
    }
    AddLine(text, f.Name + " → " + f.NewName + ": " + GermanRenameReason(f.Error));
  }
  return text;
}

}  // namespace nullvor
