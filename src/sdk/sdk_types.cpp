/*
 * Adds three start-up component classes from two namespaces to the runtime's type registry,
 * keeping their headers out of its callers.
 */
#include "sdk/sdk_types.h"

#include "platform/core/object.h"
#include "sdk/facebook_start.h"
#include "sdk/firebase_script_example.h"
#include "sdk/flurry_start.h"

namespace Brovana {

void RegisterSdkTypes() {
  using Runtime::TypeRegistry;
  TypeRegistry::Add<Zentrik::Helpers::FacebookStart>();
  TypeRegistry::Add<FlurryStart>();
  TypeRegistry::Add<Zentrik::Helpers::FirebaseScriptEXAMPLE>();
}

}  // namespace Brovana
