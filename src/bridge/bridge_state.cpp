#include "bridge/bridge_state.h"

#include "bridge/session_handover.h"

namespace lantara {

BridgeState BridgeState::create(std::shared_ptr<BlockingPool> runtime) {
  BridgeState state;
  state.runtime = std::move(runtime);
  state.api = std::make_shared<ApiClient>();
  state.engine = SyncEngine::create(state.api, std::make_unique<NoopListener>());
  state.engine->start();
  if (state.engine->session()) {
    // Detached on purpose: its end is never awaited, and its failures leave no trace.
    std::shared_ptr<SyncEngine> engine = state.engine;
    state.runtime->submit([engine] { startup_resync(*engine); });
  }
  return state;
}

}  // namespace lantara
