// The in-process server library of the reader component: its class factory
// and the two entry points through which COM finds and unloads it.

#include "platform/comobject.h"
#include "rawfile/component.h"

#ifdef _WIN32
// Exported through corvane_rawfile.def.
#define CORVANE_EXPORT
#else
#define CORVANE_EXPORT __attribute__((visibility("default")))
#endif

namespace corvane::rawfile {
namespace {

using RawFileClassFactory = ModuleClassFactory<createRawFileComponent, componentModuleReferences>;

} // namespace
} // namespace corvane::rawfile

extern "C" CORVANE_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                   LPVOID* object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_CorvaneRawfile)
        return CLASS_E_CLASSNOTAVAILABLE;
    return corvane::rawfile::RawFileClassFactory::getClassObject(iid, object);
}

extern "C" CORVANE_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return corvane::rawfile::componentModuleReferences() == 0 ? S_OK : S_FALSE;
}
