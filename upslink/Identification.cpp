#include "upslink/Identification.h"

#include "upslink/CommandLink.h"
#include "upslink/ModelClass.h"
#include "upslink/UpsCommands.h"

namespace {
constexpr int kIdentityLength = 100;
constexpr int kVersionQueries = 3;
} // namespace

bool ProtocolAccepted(const QString& reply, const QString& expected)
{
    return !reply.isEmpty() && expected.contains(reply);
}

QString ReadProtocolVersion(CommandLink& link)
{
    QString reply;
    for (int i = 0; i < kVersionQueries; ++i) reply = link.QueryUPS(Cmd::ProtocolVersion, false);
    return reply;
}

TUpsIdentity ReadIdentity(CommandLink& link)
{
    TUpsIdentity identity;
    identity.Model = link.QueryUPS(Cmd::ModelName, false).left(kIdentityLength);
    identity.SerialNo = link.QueryUPS(Cmd::SerialNumber, false).left(kIdentityLength);
    identity.Release = link.QueryUPS(Cmd::Release, false).left(kIdentityLength);
    identity.Manufacturer = link.QueryUPS(Cmd::Manufacturer, false).left(kIdentityLength);
    identity.ModelClass = ModelClassOf(identity.Model);
    return identity;
}
