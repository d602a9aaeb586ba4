#pragma once
// What every bridge operation works on: the process's one sync engine and the pool of threads on
// which the scheme handler runs its slow jobs.

#include <memory>

#include "api/api_client.h"
#include "sync/blocking_pool.h"
#include "sync/sync_engine.h"

namespace lantara {

struct BridgeState {
  std::shared_ptr<SyncEngine> engine;
  std::shared_ptr<BlockingPool> runtime;
  std::shared_ptr<ApiClient> api;  // the client the engine was made with

  // Creates the API client and the engine (with a NoopListener), starts the engine and, when a
  // session is stored, spawns the start-up linking on the runtime.
  static BridgeState create(std::shared_ptr<BlockingPool> runtime);
};

}  // namespace lantara
