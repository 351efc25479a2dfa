/*
 * Gives the group entry's behaviour, which is also the default for derived tasks: estimation, run
 * and copies left report success with nothing to do. Initialize stores the systems and the error
 * handler before the OnInitialize hook runs, so an override can already use all three.
 */
#include "migration/CMigrationTask.h"

#include "platform/Platform.h"
#include "zelviolib/model/CArgumentChecks.h"

namespace ZelvioLib {

CMigrationTask::CMigrationTask(Base::String id, Base::String parentId, Base::String displayName) {
    ID = CArgumentChecks::NotEmpty(id, u"Argument id is NULL or empty");
    DisplayName = CArgumentChecks::NotEmpty(displayName, u"Argument displayName is NULL or empty");
    ParentID = parentId.IsNullOrEmpty() ? Base::String::Null() : parentId;
    set_IconId(1);
}

int CMigrationTask::Initialize(ISystem* pSourceSystem, ISystem* pDestSystem, IMigrationErrorHandler* pErrorHandler) {
    sourceSystem = CArgumentChecks::NotNull(pSourceSystem, u"Argument pSourceSystem is NULL");
    destSystem = CArgumentChecks::NotNull(pDestSystem, u"Argument pDestSystem is NULL");
    errorHandler = CArgumentChecks::NotNull(pErrorHandler, u"Argument pErrorHandler is NULL");
    return OnInitialize();
}

int CMigrationTask::OnInitialize() { return 1; }

int CMigrationTask::PerformEstimation(std::uint64_t& bytes, Base::SmartPtr<CDiskSpaceEstimator>,
                                      Platform::ICanceled*) {
    // Written even though nothing is copied, so the caller's count does not keep an earlier task's
    // value.
    bytes = 0;
    return 1;
}

int CMigrationTask::Run(Platform::ISimpleProgress*, Platform::ICanceled*) { return 1; }

CopiesLeft CMigrationTask::get_CopiesLeft() { return CopiesLeft{true, 0, 0}; }

// Replaces an icon given through set_Icon; without a platform or icon cache the id is kept and the
// icon becomes null.
void CMigrationTask::set_IconId(int id) {
    iconId = id;
    Base::SmartPtr<Platform::CPlatform> platform = Platform::CPlatform::GetPlatform();
    icon = platform && platform->get_IconCache() ? platform->get_IconCache()->GetIcon(id) : nullptr;
}

HICON CMigrationTask::get_Icon() { return Platform::CIcon::HandleOf(icon); }

// Falls back to the normal icon when there is no icon object or it has no large handle.
HICON CMigrationTask::get_Icon2() {
    const HICON large = icon ? icon->get_LargeHandle() : 0;
    return large != 0 ? large : get_Icon();
}

int CMigrationTask::CompareTo(Base::Object* other) {
    auto* task = dynamic_cast<CMigrationTask*>(other);
    if (task == nullptr)
        return 0;
    // Compared rather than subtracted, because Order is unsigned and 500 - 1000 would wrap; 500
    // sorts before the default 1000 whatever the ids are.
    if (Order != task->Order)
        return Order < task->Order ? -1 : 1;
    return Base::String::Compare(ID, task->ID, 1);
}

} // namespace ZelvioLib
