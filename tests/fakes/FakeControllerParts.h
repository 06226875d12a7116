#pragma once

#include "control/ConnectionController.h"
#include "latency/PingPass.h"
#include "fakes/FakeBrowserProxy.h"
#include "fakes/FakeIcmpEcho.h"
#include "fakes/FakeLocalProxy.h"
#include "fakes/FakeServiceExchange.h"
#include "fakes/FakeTunnel.h"
#include "fakes/FakeUpdateCheck.h"

#include <memory>
#include <utility>
#include <vector>

/** Every part of the controller as a fake, with pointers for the test to drive each one. */
class FakeControllerParts final
{
public:
    explicit FakeControllerParts(std::shared_ptr<FakeIcmpEcho::Script> echo)
    {
        auto tunnelPart = std::make_unique<FakeTunnel>();
        auto localProxyPart = std::make_unique<FakeLocalProxy>();
        auto browsersPart = std::make_unique<FakeBrowserProxy>();
        auto exchangePart = std::make_unique<FakeServiceExchange>();
        auto updateCheckPart = std::make_unique<FakeUpdateCheck>();
        tunnel = tunnelPart.get();
        localProxy = localProxyPart.get();
        browsers = browsersPart.get();
        exchange = exchangePart.get();
        updateCheck = updateCheckPart.get();
        m_parts.tunnel = std::move(tunnelPart);
        m_parts.makeTunnel = [made = madeTunnels] {
            auto next = std::make_unique<FakeTunnel>();
            made->push_back(next.get());
            next->destroyed = [made, index = made->size() - 1] { (*made)[index] = nullptr; };
            return next;
        };
        m_parts.localProxy = std::move(localProxyPart);
        m_parts.browsers = std::move(browsersPart);
        m_parts.exchange = std::move(exchangePart);
        m_parts.updateCheck = std::move(updateCheckPart);
        m_parts.ping = std::make_unique<PingPass>(FakeIcmpEcho::Factory(std::move(echo)));
    }

    /** The service's addresses the tests use. */
    static ConnectionController::Site Site()
    {
        return { .baseUrl = QStringLiteral("https://service.test/svo/"),
                 .accessKey = QStringLiteral("key"),
                 .caBundle = QString(),
                 .webSite = QStringLiteral("https://service.test"),
                 .helpUrl = QStringLiteral("https://service.test/help.php"),
                 .updateUrl = QStringLiteral("https://service.test/download/sarvelo.deb") };
    }

    /** Hands the parts over to the controller; the pointers stay valid as long as it lives. */
    ConnectionController::Parts Take() { return std::move(m_parts); }

    FakeTunnel* tunnel = nullptr;
    // The tunnels made for changes of server, in order; null once the controller has let one go.
    std::shared_ptr<std::vector<FakeTunnel*>> madeTunnels = std::make_shared<std::vector<FakeTunnel*>>();
    FakeLocalProxy* localProxy = nullptr;
    FakeBrowserProxy* browsers = nullptr;
    FakeServiceExchange* exchange = nullptr;
    FakeUpdateCheck* updateCheck = nullptr;

private:
    ConnectionController::Parts m_parts;
};
