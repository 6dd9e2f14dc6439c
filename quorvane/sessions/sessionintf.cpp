/*
 * Answers whether a live session object, or a session kind without an object, offers one of the
 * mail interfaces. The object is asked by a dynamic cast, so its class decides; a null kind offers
 * nothing.
 */
#include "quorvane/sessions/sessionintf.h"

#include "quorvane/sessions/mailsession.h"

namespace quorvane {

bool SessionSupports(TMailSession& session, TMailSessionInterface which) {
    switch (which) {
        case TMailSessionInterface::Downloading:
            return QueryInterface<IDownloadingMailSession>(session) != nullptr;
        case TMailSessionInterface::Deleting:
            return QueryInterface<IDeletingMailSession>(session) != nullptr;
        case TMailSessionInterface::Sending:
            return QueryInterface<ISendingMailSession>(session) != nullptr;
        case TMailSessionInterface::Bouncing:
            return QueryInterface<IBouncingMailSession>(session) != nullptr;
    }
    // Reached by a value that no case names.
    return false;
}

bool SessionClassSupports(const TMailSessionClass* sessionClass, TMailSessionInterface which) {
    return sessionClass && sessionClass->Supports(which);
}

}  // namespace quorvane
