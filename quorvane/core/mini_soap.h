#pragma once
// SOAP 1.1 values with RPC encoding, as the Kivo service uses them:
// integers, strings, arrays and records; named variables; the command
// element; the request envelope writer and the response reader.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/core/mini_xml.h"

namespace quorvane {

inline constexpr std::string_view kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view kSoapEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr std::string_view kXmlSchemaNs = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view kXmlSchemaInstanceNs = "http://www.w3.org/2001/XMLSchema-instance";

// Raised while reading when an integer-typed element holds no decimal
// integer; TSOAPResponse::LoadFromXML turns it into a failed reading.
class ESOAPConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TSOAPVariable;

// Variables in order, owning them.
class TSOAPVariableList {
  public:
    size_t Add(std::unique_ptr<TSOAPVariable> variable);
    // The first variable named exactly `name`, or none.
    TSOAPVariable* FindByName(std::string_view name) const;
    std::string GetXML() const;
    std::string GetDebugText() const;
    size_t Count() const { return items_.size(); }
    TSOAPVariable& operator[](size_t i) const { return *items_[i]; }
    void Clear() { items_.clear(); }

  private:
    std::vector<std::unique_ptr<TSOAPVariable>> items_;
};

// A typed value; writes its own content and type attributes.
class TSOAPDataType {
  public:
    explicit TSOAPDataType(std::string typeName) : TypeName(std::move(typeName)) {}
    virtual ~TSOAPDataType() = default;
    std::string TypeName;
    virtual std::string ValueXML() const = 0;
    virtual std::string TypeAttributes() const;
    virtual std::string DebugText() const { return ValueXML(); }
};

// xsd:int.
class TSOAPInteger : public TSOAPDataType {
  public:
    explicit TSOAPInteger(int32_t value = 0) : TSOAPDataType("xsd:int"), Value(value) {}
    int32_t Value;
    std::string ValueXML() const override;
};

// xsd:string, written escaped.
class TSOAPString : public TSOAPDataType {
  public:
    explicit TSOAPString(std::string value = {}) : TSOAPDataType("xsd:string"), Value(std::move(value)) {}
    std::string Value;
    std::string ValueXML() const override;
};

// SOAP-ENC:Array with its element type and item count.
class TSOAPArray : public TSOAPDataType {
  public:
    explicit TSOAPArray(std::string elementType = {})
        : TSOAPDataType("SOAP-ENC:Array"), ElementType(std::move(elementType)) {}
    TSOAPVariableList Items;
    std::string ElementType;
    std::string ValueXML() const override;
    std::string TypeAttributes() const override;
    std::string DebugText() const override;
};

// A structure of named fields, without a type attribute.
class TSOAPRecord : public TSOAPDataType {
  public:
    TSOAPRecord() : TSOAPDataType("") {}
    TSOAPVariableList Fields;
    std::string ValueXML() const override;
    std::string TypeAttributes() const override { return {}; }
    std::string DebugText() const override;
};

// A named value (or a name without a value).
class TSOAPVariable {
  public:
    TSOAPVariable() = default;
    TSOAPVariable(std::string name, std::unique_ptr<TSOAPDataType> value)
        : Name(std::move(name)), Value(std::move(value)) {}
    static std::unique_ptr<TSOAPVariable> CreateInteger(std::string name, int32_t value);
    static std::unique_ptr<TSOAPVariable> CreateString(std::string name, std::string value);

    std::string Name;
    std::unique_ptr<TSOAPDataType> Value;

    std::string GetXML() const;
    std::string GetDebugText() const;
    // Reads the variable from an element; false for an arrayType value that
    // is not type[count]. Throws ESOAPConversionError for a bad integer.
    bool LoadFromXML(const TXMLTag& tag);
};

// One variable per child element of `tag` that loads.
bool LoadVariables(TSOAPVariableList& list, const TXMLTag& tag);

// The method element with its parameters.
class TSOAPCommand {
  public:
    TSOAPCommand() = default;
    TSOAPCommand(std::string serviceName, std::string methodName)
        : ServiceName(std::move(serviceName)), MethodName(std::move(methodName)) {}
    TSOAPVariableList Parameters;
    std::string ServiceName;
    std::string MethodName;
    std::string GetXML() const;
};

// The request envelope. `GatewayNamespace` is the service's gateway package
// URI, bound to the prefix "kivo".
class TSOAPRequest {
  public:
    TSOAPRequest(std::unique_ptr<TSOAPCommand> command, std::string gatewayNamespace)
        : Command(std::move(command)), GatewayNamespace(std::move(gatewayNamespace)) {}
    std::unique_ptr<TSOAPCommand> Command;
    std::string GatewayNamespace;
    std::string GetXML() const;
};

// The answer: the method's name and the variables of its "Result" element.
class TSOAPResponse {
  public:
    TSOAPResponse() : Command(std::make_unique<TSOAPCommand>()) {}
    std::unique_ptr<TSOAPCommand> Command;
    // False when the text is no envelope with a body holding an element
    // with an unprefixed "Result" child, or when an integer in it is not a
    // decimal integer (the parameters are then left empty).
    bool LoadFromXML(std::string_view text);
};

}  // namespace quorvane
