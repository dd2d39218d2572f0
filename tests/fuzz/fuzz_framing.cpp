// Feeds arbitrary chunk sequences through request framing and call decoding,
// and builds the answers of whatever decodes.

#include "core/logger.h"
#include "rpc/requestframer.h"
#include "rpc/rpccall.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every log and trace line is built, as with debug on.
    static Logger log(LogOptions{true, QString(), 0});
    FuzzedDataProvider input(data, size);
    RequestFramer framer(&log);
    framer.resetRequest();
    const RpcCall& call = framer.call();
    while (input.remaining_bytes() > 0) {
        const size_t length = input.ConsumeIntegralInRange<size_t>(1, 2048);
        const std::string chunk = input.ConsumeBytesAsString(length);
        framer.processReceived(QByteArray(chunk.data(), static_cast<qsizetype>(chunk.size())));
        if (framer.isRefused())
            break;
        if (framer.isDecoded()) {
            if (call.askItems.size() > RpcCall::kMaxItems)
                __builtin_trap();
            (void)call.makeAskDatasResponse();
            (void)RpcCall::makeResponse("base64", call.dialogText);
        }
    }
    return 0;
}
