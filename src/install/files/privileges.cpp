/*
 * Passes the request to the account service's enable or disable call for the named privilege and
 * returns its success.
 */
#include "install/files/privileges.h"

namespace qel {

bool EnablePrivilege(SetupContext& ctx, bool enable, const ustring& name) {
  return enable ? ctx.os.accounts.EnablePrivilege(name) : ctx.os.accounts.DisablePrivilege(name);
}

}  // namespace qel
