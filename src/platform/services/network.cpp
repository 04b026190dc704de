/*
 * Pings an IPv4 address over ICMP without waiting for the answer, and tells whether an IPv4
 * interface is up. StartPing builds and sends one echo request, then hands the socket to a
 * SystemPing, which reads whatever has arrived when IsDone() is called and picks out its own reply
 * by source address, sequence number and random payload. FakeNetwork does the same job without
 * sockets: its pings are entries in a shared State that the network's setters and the FakePing
 * handles both work on.
 */
#include "platform/services/network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

namespace Runtime::Services {

bool IsIpv4Address(const std::string& text) {
  in_addr addr{};
  return ::inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

namespace {

// The result is in network byte order, ready for a sockaddr_in and for comparing with a sender's
// address.
in_addr ParseIpv4(const std::string& text) {
  in_addr addr{};
  if (::inet_pton(AF_INET, text.c_str(), &addr) != 1) {
    throw std::invalid_argument("not an IPv4 address: '" + text + "'");
  }
  return addr;
}

// Ones' complement sum of big-endian 16-bit words. Carries above bit 15 are added back until none
// is left: 0xffff + 0x0002 = 0x10001 folds to 0x0002, and the result is its complement, 0xfffd.
std::uint16_t InternetChecksum(const unsigned char* data, std::size_t size) {
  std::uint32_t sum = 0;
  // The bound i + 1 < size leaves an odd last byte out of the pairs and copes with size 0, where
  // size - 1 would wrap.
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += (data[i] << 8) | data[i + 1];
  // An odd last byte counts as the high half of a word whose low half is zero.
  if (size % 2) sum += data[size - 1] << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

constexpr std::size_t kHeader = 8;  // ICMP echo header: type, code, checksum, id, sequence
constexpr std::size_t kNonce = 16;  // payload that ties a reply to this request

class SystemPing final : public IPing {
 public:
  SystemPing(int fd, bool raw, in_addr dest, std::uint16_t id, std::uint16_t seq,
             std::array<unsigned char, kNonce> nonce)
      : fd_(fd), raw_(raw), dest_(dest), id_(id), seq_(seq), nonce_(nonce) {}
  ~SystemPing() override { Release(); }

  bool IsDone() override {
    if (done_ || fd_ < 0) return done_;
    // A longer packet is cut short, which leaves the compared part intact: at most 60 bytes of IP
    // header and 24 of ICMP data.
    std::array<unsigned char, 1500> buf{};
    // Packets that are not our reply are dropped and the next is read at once, so other traffic in
    // the queue does not hold the reply back until a later call.
    for (;;) {
      sockaddr_in from{};
      socklen_t fromLen = sizeof from;
      ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n < 0) {
        if (errno == EINTR) continue;
        // EAGAIN: nothing more queued. Anything else is a reported ICMP error or a closed
        // path; the ping simply stays unanswered.
        return false;
      }
      if (IsOurReply(buf.data(), static_cast<std::size_t>(n), from)) {
        done_ = true;
        return true;
      }
    }
  }

  void Release() override {
    if (fd_ >= 0) {
      ::close(fd_);
      // Marks the socket as closed, so a second Release() or the destructor does not close a
      // descriptor number that has since been given out again.
      fd_ = -1;
    }
  }

 private:
  bool IsOurReply(const unsigned char* p, std::size_t n, const sockaddr_in& from) const {
    if (from.sin_addr.s_addr != dest_.s_addr) return false;
    if (raw_) {
      // Raw sockets see the IP header and every ICMP packet of the host, our own request too.
      if (n < 20) return false;
      // The low four bits give the header length in 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
      // Options make it longer, so the ICMP part has no fixed offset.
      std::size_t ipHeader = static_cast<std::size_t>(p[0] & 0x0f) * 4;
      if (ipHeader < 20 || n < ipHeader) return false;
      p += ipHeader;
      n -= ipHeader;
    }
    // Covers the reads below, up to the last nonce byte at offset 23.
    if (n < kHeader + kNonce) return false;
    if (p[0] != ICMP_ECHOREPLY || p[1] != 0) return false;
    std::uint16_t id = static_cast<std::uint16_t>((p[4] << 8) | p[5]);
    std::uint16_t seq = static_cast<std::uint16_t>((p[6] << 8) | p[7]);
    // Datagram sockets get their identifier from the kernel, which also filters replies by it.
    if (raw_ && id != id_) return false;
    if (seq != seq_) return false;
    return std::memcmp(p + kHeader, nonce_.data(), kNonce) == 0;
  }

  int fd_;
  bool raw_;
  in_addr dest_;
  std::uint16_t id_;
  std::uint16_t seq_;
  std::array<unsigned char, kNonce> nonce_;
  bool done_ = false;
};

// Errors that make StartPing try a raw socket after the datagram one. Others, such as running out
// of descriptors (EMFILE), are thrown straight away.
bool RefusedForPermission(int err) {
  return err == EACCES || err == EPERM || err == EPROTONOSUPPORT || err == EAFNOSUPPORT ||
         err == ESOCKTNOSUPPORT;
}

}  // namespace

// One interface is enough, so the walk stops at the first match. A failed query counts as not
// reachable, and so does a machine whose interfaces have only IPv6 addresses.
NetworkReachability SystemNetwork::Reachability() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return NetworkReachability::NotReachable;
  bool found = false;
  for (ifaddrs* it = list; it != nullptr && !found; it = it->ifa_next) {
    // getifaddrs lists an interface without an address with a null ifa_addr.
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0) continue;
    found = true;
  }
  ::freeifaddrs(list);
  return found ? NetworkReachability::Reachable : NetworkReachability::NotReachable;
}

std::unique_ptr<IPing> SystemNetwork::StartPing(const std::string& ipv4) {
  // Parsed first, so bad text throws before a socket is opened.
  const in_addr dest = ParseIpv4(ipv4);

  bool raw = false;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    // Kept because the second socket() call may overwrite errno, and the message names both
    // reasons if that call fails too.
    const int dgramErr = errno;
    if (!RefusedForPermission(dgramErr)) {
      throw std::system_error(dgramErr, std::generic_category(), "cannot open an ICMP socket");
    }
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
      const int rawErr = errno;
      throw std::system_error(rawErr, std::generic_category(),
                              "ICMP sockets are not permitted (datagram: " +
                                  std::error_code(dgramErr, std::generic_category()).message() +
                                  "; raw)");
    }
    raw = true;
  }
  // From here the ping owns the socket, also when sending fails below.
  std::random_device rd;
  std::mt19937 rng(rd());
  const auto id = static_cast<std::uint16_t>(rng());
  const auto seq = static_cast<std::uint16_t>(rng());
  std::array<unsigned char, kNonce> nonce{};
  for (auto& b : nonce) b = static_cast<unsigned char>(rng());
  auto ping = std::make_unique<SystemPing>(fd, raw, dest, id, seq, nonce);

  // The checksum, bytes 2 and 3, must be zero while the sum is taken and is filled in afterwards.
  // Byte 1, the code, stays zero for an echo request.
  std::array<unsigned char, kHeader + kNonce> packet{};
  packet[0] = ICMP_ECHO;
  packet[4] = static_cast<unsigned char>(id >> 8);
  packet[5] = static_cast<unsigned char>(id);
  packet[6] = static_cast<unsigned char>(seq >> 8);
  packet[7] = static_cast<unsigned char>(seq);
  std::memcpy(packet.data() + kHeader, nonce.data(), kNonce);
  const std::uint16_t sum = InternetChecksum(packet.data(), packet.size());
  packet[2] = static_cast<unsigned char>(sum >> 8);
  packet[3] = static_cast<unsigned char>(sum);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = dest;
  ssize_t sent;
  do {
    sent = ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                    sizeof to);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot send a ping to " + ipv4);
  }
  return ping;
}

// ---- FakeNetwork ----------------------------------------------------------------------------

struct FakeNetwork::State {
  // Entries are appended and not removed, so the index a FakePing holds stays valid even when the
  // vector reallocates.
  struct Ping {
    bool done = false;
    bool released = false;
  };
  NetworkReachability reachability = NetworkReachability::Reachable;
  bool answerAtOnce = false;
  bool startThrows = false;
  bool releaseThrows = false;
  std::vector<Ping> pings;
  std::vector<std::string> addresses;
};

namespace {

class FakePing final : public IPing {
 public:
  FakePing(std::shared_ptr<FakeNetwork::State> state, std::size_t index)
      : state_(std::move(state)), index_(index) {}
  // Sets the flag directly instead of calling Release(), which can be told to throw; an exception
  // leaving a destructor would end the program.
  ~FakePing() override { state_->pings[index_].released = true; }

  bool IsDone() override { return state_->pings[index_].done; }
  void Release() override {
    // Marked before the throw, so PingsReleased() also counts a release that fails.
    state_->pings[index_].released = true;
    if (state_->releaseThrows) throw std::runtime_error("fake ping: release failed");
  }

 private:
  std::shared_ptr<FakeNetwork::State> state_;
  std::size_t index_;
};

}  // namespace

FakeNetwork::FakeNetwork() : state_(std::make_shared<State>()) {}

NetworkReachability FakeNetwork::Reachability() { return state_->reachability; }

std::unique_ptr<IPing> FakeNetwork::StartPing(const std::string& ipv4) {
  // Called for its exception alone; the parsed address is not used.
  ParseIpv4(ipv4);
  // Thrown before anything is recorded, so a failed start does not show up in PingsStarted() or
  // PingedAddresses().
  if (state_->startThrows) throw std::runtime_error("fake network: cannot start a ping");
  state_->addresses.push_back(ipv4);
  state_->pings.push_back({state_->answerAtOnce, false});
  return std::make_unique<FakePing>(state_, state_->pings.size() - 1);
}

void FakeNetwork::SetReachability(NetworkReachability r) { state_->reachability = r; }
void FakeNetwork::SetAnswerAtOnce(bool atOnce) { state_->answerAtOnce = atOnce; }
void FakeNetwork::SetStartThrows(bool throws) { state_->startThrows = throws; }
void FakeNetwork::SetReleaseThrows(bool throws) { state_->releaseThrows = throws; }

// Released pings keep the answer they had, matching a SystemPing whose socket is closed.
void FakeNetwork::CompletePings() {
  for (auto& p : state_->pings) {
    if (!p.released) p.done = true;
  }
}

int FakeNetwork::PingsStarted() const { return static_cast<int>(state_->pings.size()); }

// Counts pings, not calls: releasing one and then destroying it still adds 1.
int FakeNetwork::PingsReleased() const {
  int n = 0;
  for (const auto& p : state_->pings) n += p.released ? 1 : 0;
  return n;
}

std::vector<std::string> FakeNetwork::PingedAddresses() const { return state_->addresses; }

}  // namespace Runtime::Services
