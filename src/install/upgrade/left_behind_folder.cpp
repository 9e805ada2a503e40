/*
 * Looks for a QELUpgradeTemp folder in Setup's temp folder. When the folder's list names this
 * product and version, it adds a startup note and returns the path. The folder and its files are
 * never touched.
 */
#include "install/upgrade/left_behind_folder.h"

#include "install/upgrade/upgrade_file_list.h"

namespace qel {

std::optional<ustring> ReportLeftBehindUpgradeFolder(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.TempFolder.empty()) return std::nullopt;
  const ustring folder = RemoveTrailingBackslash(s.TempFolder) + u"\\QELUpgradeTemp";
  if (!ctx.os.files.FolderExists(folder)) return std::nullopt;
  std::optional<UpgradeFileList> list = ReadUpgradeFileList(ctx, folder);
  // The trimmed list product is compared with name and version joined without a separator. A
  // missing or unreadable list, or another product's list, yields nothing.
  if (!list || Trim(list->product) != Trim(s.ProgramName + s.ProgramVersion)) return std::nullopt;
  s.StartupNotes.push_back(u"An upgrade folder of an earlier Setup was found and left as it is (Setup follows only "
                           u"its own journal): " + folder + u". Its 'upgfilelist.dat' names " +
                           ToText(int64_t(list->lines.size())) + u" saved file(s) and where they came from.");
  return folder;
}

}  // namespace qel
