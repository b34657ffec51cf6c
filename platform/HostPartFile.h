// The host's own record inside a part file: the document's type and its macro features
// (name, class ProgID, parameters, icons, options), written beside the add-ins' storages
// when the part is saved and read back, as outside input, when it is opened.
#pragma once

#include "platform/HostFeatures.h"
#include "platform/PartStorage.h"

#include <vector>

namespace cxplat {

struct HostPartRecord {
    LONG documentType = 0;
    std::vector<HostMacroFeatureRecord> features;

    friend bool operator==(const HostPartRecord&, const HostPartRecord&) = default;
};

// Replaces the record stream of root.
HRESULT writeHostPartRecord(IStorage* root, const HostPartRecord& record);
// S_OK with the record; S_FALSE, record untouched, when root holds none (a file made by
// another program); STG_E_DOCFILECORRUPT when the stream is not a valid record.
HRESULT readHostPartRecord(IStorage* root, HostPartRecord& record);

} // namespace cxplat
