#pragma once
// A small line protocol for the session tests: its states 1003 to 1010 are
// whatever the test binds, and BeginSession runs the test's first step.
#include <functional>
#include <memory>
#include <string>

#include "quorvane/sessions/mailsession.h"

namespace session_peers {

class TTestAccountInfo : public quorvane::TMailSessionAccountInfo {
  public:
    std::unique_ptr<quorvane::TAccountInfo> Create() const override {
        return std::make_unique<TTestAccountInfo>();
    }
    const quorvane::TMailSessionClass* GetSessionClass() const override {
        return quorvane::FindMailSessionClass("Test");
    }
};

inline TTestAccountInfo TestAccount(uint16_t port, const std::string& server = "127.0.0.1") {
    TTestAccountInfo account;
    account.Server = server;
    account.Port = port;
    account.UserName = "user";
    account.Password = "secret";
    account.AccountKey = "test-account";
    return account;
}

class TTestLineSession : public quorvane::TStateMachineMailSession {
  public:
    explicit TTestLineSession(const quorvane::TAccountInfo* account, std::string typeName = "Test")
        : TStateMachineMailSession(account), typeName_(std::move(typeName)) {}

    std::string GetSessionTypeName() const override { return typeName_; }
    bool IsValidState(quorvane::TMailSessionState state) const override {
        return TStateMachineMailSession::IsValidState(state) || (state >= 1003 && state <= 1010);
    }

    using TStateMachineMailSession::AddGNLState;
    using TStateMachineMailSession::AddPlainState;
    using TStateMachineMailSession::ReadLine;
    using TStateMachineMailSession::SetState;
    using TStateMachineMailSession::WriteLine;
    using TStateMachineMailSession::WriteSecretLine;

    // Runs on the session thread once connected; ends the session when unset.
    std::function<void(TTestLineSession&)> Begin;
    // Runs on the user-interface thread before the session is freed.
    std::function<void()> OnSynchronizedDestroy;

  protected:
    void BeginSession() override {
        if (Begin)
            Begin(*this);
        else
            SetState(quorvane::mss::Done);
    }
    void SynchronizedDestroy() override {
        if (OnSynchronizedDestroy) OnSynchronizedDestroy();
    }

  private:
    std::string typeName_;
};

}  // namespace session_peers
