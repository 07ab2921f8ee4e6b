// SPDX-License-Identifier: Apache-2.0
// Builds the widgets of the certificate workflows' panes: the status pane with its apply/renew
// button and the mobile table, and the repair pane.
#ifndef ORV_DESKTOP_WORKFLOW_VIEWS_H
#define ORV_DESKTOP_WORKFLOW_VIEWS_H

#include "desktop/view_factory.h"

namespace orv::desktop {

// RegisterWorkflowViews adds the builders of the workflow panes to |factory|.
void RegisterWorkflowViews(ViewFactory& factory);

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_WORKFLOW_VIEWS_H
