// Feeds arbitrary chunk sequences through request framing and call decoding,
// and builds the answers of whatever decodes.

#include "core/log.h"
#include "core/settings.h"
#include "rpc/rpccall.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        ResetSettings();
        Debug = true;
        DebugOrLog = true;
        SetMemoSink([](const QByteArray&) {});
        return true;
    }();
    (void)once;
    FuzzedDataProvider input(data, size);
    RpcCall call;
    call.ResetRequest();
    while (input.remaining_bytes() > 0) {
        const size_t length = input.ConsumeIntegralInRange<size_t>(1, 2048);
        const std::string chunk = input.ConsumeBytesAsString(length);
        call.ProcessReceived(QByteArray(chunk.data(), static_cast<qsizetype>(chunk.size())));
        if (call.Refused)
            break;
        if (call.CallDecoded) {
            if (call.AskAnz < 0 || call.AskAnz > RpcCall::kMaxItems)
                __builtin_trap();
            (void)call.MakeAskResponse();
            (void)RpcCall::MakeResponse("base64", call.DialogText);
        }
    }
    return 0;
}
