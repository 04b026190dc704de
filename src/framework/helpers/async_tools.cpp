/*
 * Decides whether the network is usable by polling a single ping once per frame.
 */
#include "framework/helpers/async_tools.h"

namespace Zentrik::Common::Tools {

// Returns a reference, so assigning to it changes the address of later parameterless checks.
std::string& InternetCheckAddress() {
  static std::string address = "8.8.8.8";
  return address;
}

Runtime::Task<bool> CheckInternet() {
  // Static because the task keeps a reference to it across frames, after this function has
  // returned.
  static Runtime::Services::SystemNetwork network;
  return CheckInternet(network, InternetCheckAddress());
}

Runtime::Task<bool> CheckInternet(Runtime::Services::INetwork& network, std::string address) {
  try {
    if (network.Reachability() == Runtime::Services::NetworkReachability::NotReachable)
      co_return false;
  } catch (...) {
    co_return false;
  }
  bool result = false;
  try {
    float elapsed = 0;
    std::unique_ptr<Runtime::Services::IPing> ping = network.StartPing(address);
    while (!ping->IsDone() && elapsed < kInternetCheckTimeout) {
      co_await Runtime::Async::NextFrame();
      elapsed += Runtime::Time().deltaTime;
    }
    // Asked again, so a ping finishing in the frame that used up the time still counts.
    result = ping->IsDone();
    ping->Release();
  } catch (...) {
    // The check never fails; the result so far stands.
  }
  co_return result;
}

}  // namespace Zentrik::Common::Tools
