#pragma once
// The invoker of a Qt program: queued work runs from the event loop of the
// thread that created it.
#include <QObject>

#include "platform/threads/ui_invoker.h"

namespace platform::threads {

class QtUiInvoker : public UiInvoker {
public:
    QtUiInvoker();
    ~QtUiInvoker() override;

protected:
    void wake() override;
    void idle(Clock::time_point until) override;

private:
    QObject* receiver_;
};

}  // namespace platform::threads
