// The IStorage, IStream and IEnumSTATSTG objects over the engine, and the
// checks of modes that the entry points share.
#pragma once

#include "platform/stg/compound_file.h"

#include <memory>
#include <string>

namespace stg {

// The root storage of an engine. `name` is what Stat reports; `keepAlive`
// is held until the root's final release (a file's share registration).
HRESULT MakeRootStorage(std::shared_ptr<CompoundFile> file, DWORD mode, std::u16string name,
                        std::shared_ptr<void> keepAlive, IStorage** out);

// The mode of a root storage: STG_E_INVALIDFLAG for flags that are unknown
// or not supported here (transacted, simple, convert, priority), for a
// create without write access, and for writing without
// STGM_SHARE_EXCLUSIVE (direct mode allows nothing else).
HRESULT CheckRootMode(DWORD mode, bool create);

} // namespace stg
