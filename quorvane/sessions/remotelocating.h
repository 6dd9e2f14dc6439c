#pragma once
// What the remote bounce group tells the status bar while it looks up the
// mail exchangers of a sender's domain. The status bar manager implements it;
// the group is given one and does not own it.

namespace quorvane {

class IRemoteServerLocating {
  public:
    virtual ~IRemoteServerLocating() = default;
    virtual void BeginLocatingRemoteServers() = 0;
    virtual void EndLocatingRemoteServers() = 0;
};

}  // namespace quorvane
