/*
 * Keeps the two systems of a scan and sets initialized before calling OnInitialize, so an override
 * can already use both; the default accepts.
 */
#include "migration/CMigrationAgent.h"

#include "zelviolib/model/CArgumentChecks.h"

namespace ZelvioLib {

int CMigrationAgent::Initialize(Base::SmartPtr<ISystem> source, Base::SmartPtr<ISystem> dest) {
    sourceSystem = CArgumentChecks::NotNull(source, u"Argument sourceSystem is NULL");
    destSystem = CArgumentChecks::NotNull(dest, u"Argument destSystem is NULL");
    initialized = 1;
    return OnInitialize();
}

int CMigrationAgent::OnInitialize() { return 1; }

} // namespace ZelvioLib
