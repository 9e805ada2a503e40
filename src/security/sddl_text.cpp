/*
 * Splits SDDL text into its owner, group, DACL and SACL parts by scanning once for a part letter
 * followed by a colon outside any bracketed entry. The other functions build on that split: one
 * reports which parts a text holds, one keeps only the wanted parts, and one joins the parts back
 * together.
 */
#include "security/sddl_text.h"

#include "platform/platform.h"

namespace qel {

SddlParts SplitSddl(const ustring& sddl) {
  SddlParts parts;
  // Until a part letter is seen, current stays null, so any characters before the first "O:",
  // "G:", "D:" or "S:" are dropped.
  ustring* current = nullptr;
  int depth = 0;
  for (size_t i = 0; i < sddl.size(); ++i) {
    char16_t c = sddl[i];
    // A part begins with its letter and a colon outside any entry; SIDs and
    // flags hold no colon.
    if (depth == 0 && i + 1 < sddl.size() && sddl[i + 1] == u':') {
      switch (c) {
        case u'O': current = &parts.owner; break;
        case u'G': current = &parts.group; break;
        case u'D': current = &parts.dacl; break;
        case u'S': current = &parts.sacl; break;
        default: break;
      }
    }
    if (c == u'(') ++depth;
    if (c == u')' && depth > 0) --depth;
    if (current) current->push_back(c);
  }
  return parts;
}

// The parts come out in owner, group, DACL, SACL order, whatever order the input had them in.
ustring JoinSddl(const SddlParts& parts) { return parts.owner + parts.group + parts.dacl + parts.sacl; }

uint32_t PartsIn(const ustring& sddl) {
  SddlParts parts = SplitSddl(sddl);
  uint32_t in = 0;
  if (!parts.owner.empty()) in |= kOwnerPart;
  if (!parts.group.empty()) in |= kGroupPart;
  if (!parts.dacl.empty()) in |= kDaclPart;
  if (!parts.sacl.empty()) in |= kSaclPart;
  return in;
}

ustring SelectParts(const ustring& sddl, uint32_t wanted) {
  SddlParts parts = SplitSddl(sddl);
  if (!(wanted & kOwnerPart)) parts.owner.clear();
  if (!(wanted & kGroupPart)) parts.group.clear();
  if (!(wanted & kDaclPart)) parts.dacl.clear();
  if (!(wanted & kSaclPart)) parts.sacl.clear();
  return JoinSddl(parts);
}

}  // namespace qel
