// Links come from any web page or program. Any text either names one of the actions or nothing;
// the kinds that carry a token have a non-empty one, a referral's is exactly the share-token form,
// and the others carry none.
#include "fuzz_check.h"

#include "core/services/deep_link_service.h"

#include <QRegularExpression>

using namespace velmoran;
using Kind = DeepLinkService::Kind;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const QRegularExpression shareToken(QStringLiteral("^[a-f0-9\\-]{36}$"));
    const QString link = QString::fromUtf8(fuzz::bytes(data, size));
    for (const QString &storeHost : {QStringLiteral("velmoran.app"), QString()}) {
        const auto action = DeepLinkService::parse(link, storeHost);
        if (!action) {
            continue;
        }
        FUZZ_CHECK(!DeepLinkService::kindName(action->kind).isEmpty(), "an action without a name");
        switch (action->kind) {
        case Kind::Auth:
        case Kind::Join:
        case Kind::QrLogin:
            FUZZ_CHECK(!action->token.isEmpty(), "a token link without a token");
            break;
        case Kind::Referral:
            FUZZ_CHECK(!storeHost.isEmpty(), "a referral without a store host");
            FUZZ_CHECK(shareToken.match(action->token).hasMatch(), "a referral token of another form");
            break;
        case Kind::BindTelegramDone:
        case Kind::CcConnect:
            FUZZ_CHECK(action->token.isEmpty(), "a token on a link that takes none");
            break;
        }
    }
    return 0;
}
