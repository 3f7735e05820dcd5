// SPDX-License-Identifier: MIT
// The main window's status line as a StatusSink, for core classes that a
// page runs and that report to the status line.
#pragma once

#include "common/user_services.h"
#include "pages/page_context.h"

namespace pelmora {

class PageStatusLine : public StatusSink {
public:
    explicit PageStatusLine(PageContext& context) : context_(context) {}
    void SetStatusText(std::string_view text) override { context_.setStatusText(text); }

private:
    PageContext& context_;
};

}  // namespace pelmora
