// Small conversions for talking to the office over UNO: our UTF-8 strings to and from the
// office's strings, and one named property of a call's argument list. Pure functions; any
// thread that has the UNO runtime.
#pragma once

#include <com/sun/star/beans/PropertyValue.hpp>
#include <rtl/ustring.hxx>
#include <string>
#include <utility>

namespace tvx::uno_text {

inline rtl::OUString toOu(const std::string& s) {
    return rtl::OUString(s.data(), static_cast<sal_Int32>(s.size()), RTL_TEXTENCODING_UTF8);
}

inline std::string fromOu(const rtl::OUString& s) {
    return rtl::OUStringToOString(s, RTL_TEXTENCODING_UTF8).getStr();
}

inline com::sun::star::beans::PropertyValue property(const char* name,
                                                     com::sun::star::uno::Any value) {
    com::sun::star::beans::PropertyValue p;
    p.Name = rtl::OUString::createFromAscii(name);
    p.Value = std::move(value);
    return p;
}

}  // namespace tvx::uno_text
