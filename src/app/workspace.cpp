/*
 * Enforces the list's borrow rules by throwing on a conflicting access, and copies and releases
 * the application record. A guard holds its claim from constructor to destructor, so it must go
 * out of scope before a conflicting one is made.
 */
#include "app/workspace.h"

#include <utility>

namespace brisko {

WorkspaceList::ReadAccess::ReadAccess(const WorkspaceList& list) : list_(&list) {
    // The check comes before the count: a constructor that throws runs no destructor, so nothing
    // would undo it.
    if (list.writing_)
        throw WorkspaceAccessError("workspace list: read while it is being changed");
    ++list.readers_;
}

WorkspaceList::ReadAccess::~ReadAccess() { --list_->readers_; }

WorkspaceList::WriteAccess::WriteAccess(WorkspaceList& list) : list_(&list) {
    if (list.writing_ || list.readers_ > 0)
        throw WorkspaceAccessError("workspace list: changed while it is in use");
    list.writing_ = true;
}

WorkspaceList::WriteAccess::~WriteAccess() { list_->writing_ = false; }

WorkspaceList::~WorkspaceList() {
    // In list order, before the storage goes.
    for (Workspace& ws : items_)
        ws = Workspace{};
}

AppState clone_app_state(const AppState& app) {
    AppState copy = app;
    copy.config = clone_config(app.config);
    return copy;
}

void drop_app_state(AppState app) {
    // The copy's config and shares go with the parameter.
    [[maybe_unused]] const AppState released = std::move(app);
}

}  // namespace brisko
