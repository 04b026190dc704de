#pragma once
// Network reachability and ICMP ping, for the internet check.
//
// A ping never blocks its caller: SystemNetwork sends the echo request on a non-blocking socket
// when the ping starts and looks for the reply only when IsDone() is asked, so a caller polling
// once per frame notices a reply at the frame after it arrives. No threads are involved.
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Runtime::Services {

enum class NetworkReachability {
  NotReachable,  // no network interface that could carry traffic
  Reachable,     // some non-loopback interface is up with an address; says nothing of the internet
};

// One echo request in flight. Release() gives its resources back; after it IsDone() keeps
// answering what it last knew and nothing more is received. The destructor releases too.
class IPing {
 public:
  virtual ~IPing() = default;
  // True once the reply has arrived. Cheap; never blocks.
  virtual bool IsDone() = 0;
  virtual void Release() = 0;
};

class INetwork {
 public:
  virtual ~INetwork() = default;
  virtual NetworkReachability Reachability() = 0;
  // Sends one echo request to a dotted-quad IPv4 address. Throws std::invalid_argument for
  // other text, and std::system_error when the request cannot be sent at all (no permission
  // for ICMP sockets, no route).
  virtual std::unique_ptr<IPing> StartPing(const std::string& ipv4) = 0;
};

// The machine's own network: reachability from the interface list, ping over an unprivileged
// ICMP datagram socket, or a raw ICMP socket where datagram ones are refused.
class SystemNetwork final : public INetwork {
 public:
  NetworkReachability Reachability() override;
  std::unique_ptr<IPing> StartPing(const std::string& ipv4) override;
};

// A scripted network for tests. Pings stay unanswered until CompletePings(), or complete at
// once after SetAnswerAtOnce(true). Pings share state with the network through shared
// ownership, so either may outlive the other.
class FakeNetwork final : public INetwork {
 public:
  FakeNetwork();

  NetworkReachability Reachability() override;
  std::unique_ptr<IPing> StartPing(const std::string& ipv4) override;

  void SetReachability(NetworkReachability r);
  void SetAnswerAtOnce(bool atOnce);
  // Answers every ping started so far that is not released.
  void CompletePings();
  // Makes StartPing throw std::runtime_error (after validating the address).
  void SetStartThrows(bool throws);
  // Makes Release() throw std::runtime_error (the destructor's release never throws).
  void SetReleaseThrows(bool throws);

  int PingsStarted() const;
  int PingsReleased() const;
  // Addresses of every ping started, in order.
  std::vector<std::string> PingedAddresses() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// True when `text` is a dotted-quad IPv4 address ("127.0.0.1").
bool IsIpv4Address(const std::string& text);

}  // namespace Runtime::Services
