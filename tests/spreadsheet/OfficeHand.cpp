/*
 * Connects to a running office through its named pipe, builds a UNO bridge over that connection
 * and closes the closeable documents the remote desktop lists. The local component context serves
 * only to make the connection and the bridge; the desktop comes from the office's own context,
 * fetched through the bridge. The bridge is disposed after success and after a failure alike.
 */
#include "OfficeHand.h"

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

namespace tvx::test {

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

int closeDocumentsByHand(const std::string& pipe, std::string& error) {
    Reference<css::lang::XComponent> bridge;
    try {
        // Has to come before the bootstrap below, which reads it to find the UNO runtime.
        rtl::Bootstrap::set("URE_BOOTSTRAP",
                            "vnd.sun.star.pathname:" TERMIVOX_OFFICE_PROGRAM_DIR "/fundamentalrc");
        const Reference<css::uno::XComponentContext> local =
            cppu::defaultBootstrap_InitialComponentContext();
        const Reference<css::connection::XConnection> connection =
            css::connection::Connector::create(local)->connect(
                rtl::OUString::createFromAscii(("pipe,name=" + pipe).c_str()));
        const Reference<css::bridge::XBridge> remote =
            css::bridge::BridgeFactory::create(local)->createBridge("", "urp", connection, nullptr);
        bridge.set(remote, UNO_QUERY_THROW);
        const Reference<css::uno::XComponentContext> context(
            remote->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
        const Reference<css::container::XEnumeration> documents =
            css::frame::Desktop::create(context)->getComponents()->createEnumeration();
        int closed = 0;
        while (documents->hasMoreElements()) {
            const Reference<css::util::XCloseable> document(documents->nextElement(), UNO_QUERY);
            // A component without XCloseable is skipped and not counted.
            if (!document.is()) continue;
            // With true, a listener that vetoes the close takes over closing the document later;
            // its CloseVetoException ends the loop and gives -1, even when other documents were
            // closed before.
            document->close(true);
            ++closed;
        }
        bridge->dispose();
        return closed;
    } catch (const css::uno::Exception& e) {
        error = rtl::OUStringToOString(e.Message, RTL_TEXTENCODING_UTF8).getStr();
        if (bridge.is()) bridge->dispose();
        return -1;
    }
}

}  // namespace tvx::test
