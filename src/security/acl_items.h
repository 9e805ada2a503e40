#pragma once
// The definition's security items: ACLITEM blocks (a change of the
// permissions of a file, folder or registry key) and MODIFYRIGHTS lines (a
// user right of an account), both of the MISCELLANEOUS section.
#include "core/setup_state.h"

namespace qel {

// A block holds at most this many lines between its opening and closing line.
inline constexpr int kMaxAclItemLines = 14;

// Reads the ACLITEM block opened at `start` (1-based, in DefinitionLines)
// into AclItems and returns its closing line. A block whose closing line is
// not among the kMaxAclItemLines + 1 lines that follow (or not before
// `sectionEnd`) is refused with exit code 2.
int ReadAclItemBlock(SetupState& s, int start, int sectionEnd);

// Once the section is read: permissions are undone by the uninstaller, so
// ACL items need one (a patch uses the patched version's). Refused with exit
// code 2 otherwise.
void RequireUninstallerForAclItems(const SetupState& s);

// The text after "MODIFYRIGHTS:": account "<TYPE>" ADD|REMOVE "<RIGHT>" right
// ["<NOUNINSTALL>"]. A missing or misplaced tag or an unknown type is
// refused with exit code 2.
ModifyRightsItem ParseModifyRightsLine(const ustring& value);

// A right's canonical name (SeBatchLogonRight) for a name written in any
// case; a name Windows does not define stays as written.
ustring NormalizeRightName(const ustring& name);

}  // namespace qel
