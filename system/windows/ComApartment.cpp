#include "system/windows/ComApartment.h"

#include <objbase.h>

namespace pravelo {

ComApartment::ComApartment()
    : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}

ComApartment::~ComApartment() {
    // RPC_E_CHANGED_MODE: the thread was multi-threaded already, and not ours to leave.
    if (SUCCEEDED(m_result))
        CoUninitialize();
}

} // namespace pravelo
