// ProgID registration through the COM-compatible layer, which keeps a
// process-wide table of ProgIDs in front of its built-in class table.

#include "tests/support/progidregistration.h"

#include "platform/bstr.h"

namespace corvane::test {

HRESULT ProgIdRegistration::registerProgId(std::string_view progId, REFCLSID clsid)
{
    revoke();
    const BstrFromUtf8 name = ScopedBstr::fromUtf8(progId);
    if (FAILED(name.hr))
        return name.hr;
    const HRESULT result = CoRegisterProgID(name.bstr.get(), clsid, &cookie_);
    registered_ = SUCCEEDED(result);
    return result;
}

void ProgIdRegistration::revoke() noexcept
{
    if (registered_)
        CoRevokeProgID(cookie_);
    registered_ = false;
}

} // namespace corvane::test
