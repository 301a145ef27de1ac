// Inside our platform layer only: whether the service directory answers the FactoryRegistry id,
// as host::offerFactoryRegistry last set it.
#pragma once

namespace host::detail {

bool factoryRegistryOffered() noexcept;

}  // namespace host::detail
