/*
 * Identifies the UPS through blocking CommandLink queries, sent one after another, and judges
 * whether its version reply is acceptable.
 */
#include "upslink/Identification.h"

#include "platform/ControlTrim.h"
#include "upslink/CommandLink.h"
#include "upslink/UpsCommands.h"
#include "upsstate/ModelClass.h"

namespace {
constexpr int kIdentityLength = 100;
} // namespace

bool ProtocolAccepted(const QString& reply, const QString& expected)
{
    // Every string contains the empty one, so a missing reply has to be ruled out first. A partial
    // "3.00" passes.
    return !reply.isEmpty() && expected.contains(reply);
}

QString ReadProtocolVersion(CommandLink& link)
{
    QString reply;
    // Each pass overwrites the last: an empty third reply is returned even after a good second
    // one.
    for (int i = 0; i < kVersionQueries; ++i) reply = link.QueryUPS(Cmd::ProtocolVersion, false);
    return reply;
}

QString ReadIdentityText(CommandLink& link, QLatin1String command)
{
    // Device text is data: shown, logged and stored, so no control character.
    return BlankControls(link.QueryUPS(command, false).left(kIdentityLength));
}

TUpsIdentity ReadIdentity(CommandLink& link)
{
    TUpsIdentity identity;
    const auto text = [&link](QLatin1String command) { return ReadIdentityText(link, command); };
    identity.Model = text(Cmd::ModelName);
    identity.SerialNo = text(Cmd::SerialNumber);
    identity.Release = text(Cmd::Release);
    identity.Manufacturer = text(Cmd::Manufacturer);
    // Needs the model text, so it comes after that query.
    identity.ModelClass = ModelClassOf(identity.Model);
    return identity;
}
