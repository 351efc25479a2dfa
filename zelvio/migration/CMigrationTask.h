#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/Icon.h"
#include "uibase/CBaseTask.h"
#include "zelviolib/operations/CDiskSpaceEstimator.h"
#include "zelviolib/sync/SyncDefs.h"

#include <cstdint>

namespace Platform {
class ICanceled;
class ISimpleProgress;
} // namespace Platform

namespace ZelvioLib {

class IMigrationErrorHandler;
class ISystem;

// One entry of the migration tree: a node the user ticks and a unit of work that the
// migration run initialises, estimates and runs. This base is a group entry (the
// user's profile, the computer) that copies nothing; the folder and drive tasks
// derive from it.
//
// Tasks sort by Order, then by id ignoring case. A task is built and edited on the UI
// thread and run on the migration thread, never both at once.
class CMigrationTask : public virtual UIBase::CBaseTask {
public:
    // A null or empty id or display name throws ArgumentNullException "Argument id is
    // NULL or empty" / "Argument displayName is NULL or empty". An empty parent id
    // becomes the null string: the task hangs under the tree's root. Icon 1.
    CMigrationTask(Base::String id, Base::String parentId, Base::String displayName);

    // Keeps the systems and the handler (not owned: the run keeps them alive) and
    // returns OnInitialize. Nulls throw ArgumentNullException "Argument pSourceSystem
    // is NULL", "Argument pDestSystem is NULL", "Argument pErrorHandler is NULL".
    virtual int Initialize(ISystem* pSourceSystem, ISystem* pDestSystem, IMigrationErrorHandler* pErrorHandler);
    // bytes := what the task will copy, added to the estimator; 1, or 0 when
    // cancelled. Nothing to copy here.
    virtual int PerformEstimation(std::uint64_t& bytes, Base::SmartPtr<CDiskSpaceEstimator> estimator,
                                  Platform::ICanceled* canceled);
    // Copies; 1 on success. Nothing to copy here.
    virtual int Run(Platform::ISimpleProgress* progress, Platform::ICanceled* canceled);
    // After the estimation: the files it counted that Run has not settled (all of them
    // before Run). Nothing here.
    virtual CopiesLeft get_CopiesLeft();

    // The icon of the platform's icon cache with that id (none without a platform).
    void set_IconId(int id);
    int get_IconId() const { return iconId; }
    void set_Icon(Base::SmartPtr<Platform::CIcon> value) { icon = value; }
    HICON get_Icon() override;
    HICON get_Icon2() override;

    // 1 when the user may edit the task's folders, and its destination.
    int get_Editable() const { return Editable; }
    void set_Editable(int value) { Editable = value; }
    int get_DestinationEditable() const { return DestinationEditable; }
    void set_DestinationEditable(int value) { DestinationEditable = value; }
    unsigned get_Order() const { return Order; }

    // Against another task: Order, then the ids ignoring case (a null id first).
    // Against any other object: 0.
    int CompareTo(Base::Object* other) override;

protected:
    ~CMigrationTask() override = default;

    // The task's own preparation; 1 when it can run.
    virtual int OnInitialize();

    ISystem* sourceSystem = nullptr;
    ISystem* destSystem = nullptr;
    IMigrationErrorHandler* errorHandler = nullptr;
    int Editable = 0;
    int DestinationEditable = 0;
    unsigned Order = 1000;

private:
    Base::SmartPtr<Platform::CIcon> icon;
    int iconId = 1;
};

} // namespace ZelvioLib
