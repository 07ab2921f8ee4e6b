// SPDX-License-Identifier: Apache-2.0
// Builds the widgets of the certificate workflows' panes: the status pane with its apply/renew
// button and the mobile table, and the repair pane.
#ifndef ORV_APP_QT_WORKFLOW_VIEWS_H
#define ORV_APP_QT_WORKFLOW_VIEWS_H

#include "view_factory.h"

namespace orv::app::qt {

// RegisterWorkflowViews adds the builders of the workflow panes to |factory|.
void RegisterWorkflowViews(ViewFactory& factory);

}  // namespace orv::app::qt

#endif  // ORV_APP_QT_WORKFLOW_VIEWS_H
