// Reader of stored form descriptions: the text from which a window and
// the components on it are created.
//
//   object Form1: TForm1
//     Caption = 'Generator'#13#10'two lines'
//     Left = -5
//     Anchors = [akTop, akRight]
//     Font.Height = -11
//     object btnStart: TButton
//       OnClick = btnStartClick
//     end
//     object List: TLines
//       Items.Strings = (
//         'first'
//         'sec' + 'ond')
//     end
//   end
//
// Values are signed integers, quoted texts ('' stands for a quote, #nnn
// for the character with that code; pieces join directly or with "+",
// also across lines), identifiers (True, False, enumeration and colour
// names, method names of events, names of other components of the form),
// sets of identifiers, lists of texts and collections of items:
//
//     FieldDefs = <
//       item
//         Name = 'ID'
//         DataType = ftInteger
//       end>
//
// Keywords, class, property, identifier and method names ignore case.
//
// Classes are known by descriptors registered by name: a factory and the
// setters of the properties a form may store, and, for writing a form
// (qrvhost_formwriter.h), their getters. The root's descriptor also names
// the fields that receive the components read and the methods that events
// may be bound to. Collection items are described by descriptors of their
// own, which need no registration.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/qrvhost_classes.h"

namespace qrv::host {

enum TReadValueKind : uint8_t { rvInteger = 0, rvString = 1, rvIdent = 2, rvSet = 3, rvList = 4, rvCollection = 5 };

// A value as read, handed to a property setter (and as a getter reads it
// for writing).
struct TPropValue {
  TReadValueKind Kind = rvInteger;
  // rvInteger: the number; an enumeration identifier: its ordinal in the
  // property's list; a Boolean: 0 or 1; rvSet: bit n for the n-th
  // identifier of the property's list.
  int64_t Integer = 0;
  std::u16string Text;               // rvString: the text; rvIdent: the identifier as written
  std::vector<std::u16string> Items; // rvSet: identifiers as written; rvList: the texts
  std::any Event;                    // an event property: the method bound to the root
  TComponent* Component = nullptr;   // a component property: the component named
};

enum TPropKind : uint8_t {
  pkInteger = 0,  // a number within 32 bits
  pkString = 1,
  pkBoolean = 2,  // True or False
  pkEnum = 3,     // one of Idents (or a number, with AcceptInteger)
  pkSet = 4,      // a set of Idents
  pkStrings = 5,  // a list of texts
  pkEvent = 6,    // a method of the root, of EventType
  pkComponent = 7,   // the root or a component it owns, by name (a property of components only)
  pkCollection = 8,  // items of ItemClass between "<" and ">"
};

class TClassDescriptor;

struct TPropertyDescriptor {
  std::u16string Name;  // "Font.Height" for a property of a nested object
  TPropKind Kind = pkInteger;
  std::vector<std::u16string> Idents;  // pkEnum and pkSet, in ordinal order (at most 64 for a set)
  bool AcceptInteger = false;          // pkEnum: also a plain number (colours)
  std::type_index EventType = typeid(void);
  // Instance is a component or, for an item's property, a collection item.
  // A pkComponent setter runs once the whole text is read (the component
  // named may come later in it); a pkCollection setter empties the
  // collection before its items are read.
  std::function<void(TObject& Instance, const TPropValue& Value)> Setter;
  // pkComponent: whether Component may be the property's value.
  std::function<bool(TComponent& Component)> Accepts;
  // pkCollection: the items' class; AddItem appends an item to Instance's
  // collection and returns it; Items lists them for writing.
  const TClassDescriptor* ItemClass = nullptr;
  std::function<TObject&(TObject& Instance)> AddItem;
  std::function<std::vector<TObject*>(TObject& Instance)> Items;
  // For writing: fills Value (Integer, Text, Items or Component, as the
  // setter receives them) and answers whether the property is written,
  // which it is when its value is not the default and it is to be stored.
  // Without a getter (events, among others) it is never written.
  std::function<bool(TObject& Instance, TPropValue& Value)> Getter;
};

struct TMethodDescriptor {
  std::u16string Name;
  std::type_index EventType = typeid(void);
  // Returns the event (a std::function of EventType) calling the method
  // on Root.
  std::function<std::any(TComponent& Root)> Bind;
};

struct TFieldDescriptor {
  std::u16string Name;
  // Stores Component (or nullptr) in Root's field; False when Component
  // is not of the field's class.
  std::function<bool(TComponent& Root, TComponent* Component)> Assign;
};

// A class reference: how to create the class and what a form may set on
// it. Lookups also search the parent descriptors.
class TClassDescriptor {
 public:
  using TFactory = std::function<TComponent*(TComponent* Owner)>;
  using TChildHandler = std::function<void(TComponent& Container, TComponent& Child)>;

  // Type is the C++ class whose objects the descriptor describes.
  TClassDescriptor(std::u16string ClassName, const TClassDescriptor* Parent, TFactory Factory,
                   std::type_index Type = typeid(void))
      : FClassName(std::move(ClassName)), FParent(Parent), FFactory(std::move(Factory)), FType(Type) {}
  TClassDescriptor(const TClassDescriptor&) = delete;
  TClassDescriptor& operator=(const TClassDescriptor&) = delete;
  virtual ~TClassDescriptor() = default;

  const std::u16string& ClassName() const { return FClassName; }
  const TClassDescriptor* Parent() const { return FParent; }
  std::type_index Type() const { return FType; }
  // This class's own properties, without its parents'.
  const std::vector<TPropertyDescriptor>& Properties() const { return FProperties; }
  bool InheritsFrom(const TClassDescriptor& Other) const;
  // An abstract class has no factory and cannot be read from a form.
  bool CanCreate() const { return static_cast<bool>(FFactory); }
  TComponent* CreateInstance(TComponent* Owner) const { return FFactory(Owner); }

  void AddProperty(TPropertyDescriptor Property) { FProperties.push_back(std::move(Property)); }
  void AddField(TFieldDescriptor Field) { FFields.push_back(std::move(Field)); }
  void AddMethod(TMethodDescriptor Method) { FMethods.push_back(std::move(Method)); }
  // Told about every object read directly inside an object of this class
  // (its container), after the child's Name and before its properties.
  void SetChildHandler(TChildHandler Handler) { FChildHandler = std::move(Handler); }

  const TPropertyDescriptor* FindProperty(std::u16string_view Name) const;
  const TFieldDescriptor* FindField(std::u16string_view Name) const;
  const TMethodDescriptor* FindMethod(std::u16string_view Name) const;
  const TChildHandler* FindChildHandler() const;

 protected:
  TPropertyDescriptor& LastProperty() { return FProperties.back(); }

 private:
  // The first item of that name in List, searching the parents too.
  template <class T>
  const T* FindNamed(std::vector<T> TClassDescriptor::*List, std::u16string_view Name) const;

  std::u16string FClassName;
  const TClassDescriptor* FParent = nullptr;
  TFactory FFactory;
  std::type_index FType;
  std::vector<TPropertyDescriptor> FProperties;
  std::vector<TFieldDescriptor> FFields;
  std::vector<TMethodDescriptor> FMethods;
  TChildHandler FChildHandler;
};

// The descriptor of component class T, with typed helpers for its
// properties, fields and methods. Setters are member function pointers or
// callables taking (T&, value).
// Each typed helper takes after its setter what Reads takes: a getter,
// and a default where the value's empty one is not the default.
template <class T>
class TClassOf : public TClassDescriptor {
 public:
  explicit TClassOf(std::u16string ClassName, const TClassDescriptor* Parent = nullptr)
      : TClassDescriptor(std::move(ClassName), Parent, MakeFactory(), typeid(T)) {}

  template <class F, class... G>
  TClassOf& Integer(std::u16string Name, F Setter, G... Getter) {
    AddNumber<int32_t>(std::move(Name), pkInteger, {}, Setter);
    return ReadsIf(Getter...);
  }
  template <class F, class... G>
  TClassOf& String(std::u16string Name, F Setter, G... Getter) {
    Add(std::move(Name), pkString, {},
        [Setter](T& C, const TPropValue& V) { std::invoke(Setter, C, V.Text); });
    return ReadsIf(Getter...);
  }
  template <class F, class... G>
  TClassOf& Boolean(std::u16string Name, F Setter, G... Getter) {
    Add(std::move(Name), pkBoolean, {},
        [Setter](T& C, const TPropValue& V) { std::invoke(Setter, C, V.Integer != 0); });
    return ReadsIf(Getter...);
  }
  // The setter receives the identifier's ordinal in Idents.
  template <class F, class... G>
  TClassOf& Enum(std::u16string Name, std::vector<std::u16string> Idents, F Setter, G... Getter) {
    AddNumber<int32_t>(std::move(Name), pkEnum, std::move(Idents), Setter);
    return ReadsIf(Getter...);
  }
  // The setter receives bit n set for the n-th identifier of Idents; the
  // getter may give the bits or a set that has them (Bits()).
  template <class F, class... G>
  TClassOf& Set(std::u16string Name, std::vector<std::u16string> Idents, F Setter, G... Getter) {
    AddNumber<uint64_t>(std::move(Name), pkSet, std::move(Idents), Setter);
    return ReadsIf(Getter...);
  }
  template <class F, class... G>
  TClassOf& Strings(std::u16string Name, F Setter, G... Getter) {
    Add(std::move(Name), pkStrings, {},
        [Setter](T& C, const TPropValue& V) { std::invoke(Setter, C, V.Items); });
    return ReadsIf(Getter...);
  }
  // TEvent is the event's std::function type.
  template <class TEvent, class F>
  TClassOf& Event(std::u16string Name, F Setter) {
    TPropertyDescriptor P;
    P.Name = std::move(Name);
    P.Kind = pkEvent;
    P.EventType = typeid(TEvent);
    P.Setter = [Setter](TObject& C, const TPropValue& V) {
      std::invoke(Setter, Cast(C), std::any_cast<const TEvent&>(V.Event));
    };
    AddProperty(std::move(P));
    return *this;
  }
  // A reference to another component of the form, of class C; the setter
  // receives it as a C*.
  template <class C, class F, class... G>
  TClassOf& Component(std::u16string Name, F Setter, G... Getter) {
    static_assert(std::is_base_of_v<TComponent, C>);
    TPropertyDescriptor P;
    P.Name = std::move(Name);
    P.Kind = pkComponent;
    P.Accepts = [](TComponent& Component) { return dynamic_cast<C*>(&Component) != nullptr; };
    P.Setter = [Setter](TObject& I, const TPropValue& V) {
      std::invoke(Setter, Cast(I), dynamic_cast<C*>(V.Component));
    };
    AddProperty(std::move(P));
    return ReadsIf(Getter...);
  }
  // A collection: ListOf returns the instance's list (with Clear, Count
  // and Items(i)), whose member Add appends a new item; ItemClass
  // describes the items. It is written when it has items.
  template <class F, class TList, class TItem>
  TClassOf& Collection(std::u16string Name, const TClassDescriptor& ItemClass, F ListOf, TItem* (TList::*Add)()) {
    TPropertyDescriptor P;
    P.Name = std::move(Name);
    P.Kind = pkCollection;
    P.ItemClass = &ItemClass;
    P.Setter = [ListOf](TObject& I, const TPropValue&) { std::invoke(ListOf, Cast(I)).Clear(); };
    P.AddItem = [ListOf, Add](TObject& I) -> TObject& { return *(std::invoke(ListOf, Cast(I)).*Add)(); };
    P.Items = [ListOf](TObject& I) {
      auto& List = std::invoke(ListOf, Cast(I));
      std::vector<TObject*> Result;
      for (int32_t N = 0; N < List.Count(); ++N) Result.push_back(&List.Items(N));
      return Result;
    };
    P.Getter = [ListOf](TObject& I, TPropValue& V) {
      V.Kind = rvCollection;
      return std::invoke(ListOf, Cast(I)).Count() > 0;
    };
    AddProperty(std::move(P));
    return *this;
  }

  // The last property added is written with forms: Getter reads it from an
  // instance, in the type its setter takes (a Boolean, a number, an
  // ordinal or set bits, a text, a list of texts, a component pointer),
  // and it is written when it differs from Default (the type's empty
  // value when not given).
  template <class G>
  TClassOf& Reads(G Getter) {
    return Reads(Getter, std::decay_t<std::invoke_result_t<G, T&>>{});
  }
  template <class G, class D>
  TClassOf& Reads(G Getter, D Default) {
    using R = std::decay_t<std::invoke_result_t<G, T&>>;
    LastProperty().Getter = [Getter, Unwritten = R(Default)](TObject& I, TPropValue& V) {
      R Value = std::invoke(Getter, Cast(I));
      StoreValue(V, Value);
      return !(Value == Unwritten);
    };
    return *this;
  }
  template <class... G>
  TClassOf& ReadsIf(G... Getter) {
    if constexpr (sizeof...(G) == 0)
      return *this;
    else
      return Reads(Getter...);
  }

  // The last property added is written only when Predicate says so.
  template <class S>
  TClassOf& Stored(S Predicate) {
    TPropertyDescriptor& P = LastProperty();
    P.Getter = [Get = std::move(P.Getter), Predicate](TObject& I, TPropValue& V) {
      return std::invoke(Predicate, Cast(I)) && Get && Get(I, V);
    };
    return *this;
  }
  // Any other property: the setter receives the value as read.
  template <class F>
  TClassOf& Property(std::u16string Name, TPropKind Kind, std::vector<std::u16string> Idents,
                     bool AcceptInteger, F Setter) {
    Add(std::move(Name), Kind, std::move(Idents),
        [Setter](T& C, const TPropValue& V) { std::invoke(Setter, C, V); });
    if (AcceptInteger) LastProperty().AcceptInteger = true;
    return *this;
  }

  // A field of the root that receives the component read under Name.
  template <class C>
  TClassOf& Field(std::u16string Name, C* T::*Member) {
    static_assert(std::is_base_of_v<TComponent, C>);
    AddField({std::move(Name), [Member](TComponent& Root, TComponent* Component) {
                C* Typed = nullptr;
                if (Component != nullptr && (Typed = dynamic_cast<C*>(Component)) == nullptr) return false;
                Cast(Root).*Member = Typed;
                return true;
              }});
    return *this;
  }
  // A method of the root that events of type TEvent may be bound to.
  template <class TEvent, class F>
  TClassOf& Method(std::u16string Name, F Method) {
    TMethodDescriptor M;
    M.Name = std::move(Name);
    M.EventType = typeid(TEvent);
    M.Bind = [Method](TComponent& Root) -> std::any {
      T* Self = &Cast(Root);
      return TEvent([Self, Method](auto&&... Args) {
        return std::invoke(Method, *Self, std::forward<decltype(Args)>(Args)...);
      });
    };
    AddMethod(std::move(M));
    return *this;
  }

 private:
  static T& Cast(TObject& C) { return dynamic_cast<T&>(C); }
  template <class R>
  static void StoreValue(TPropValue& V, const R& Value) {
    if constexpr (std::is_same_v<R, bool> || std::is_integral_v<R> || std::is_enum_v<R>) {
      V.Integer = static_cast<int64_t>(Value);
    } else if constexpr (requires { Value.Bits(); }) {
      V.Integer = static_cast<int64_t>(Value.Bits());
    } else if constexpr (std::is_pointer_v<R>) {
      V.Component = Value;
    } else if constexpr (std::is_same_v<R, std::vector<std::u16string>>) {
      V.Items = Value;
    } else {
      V.Text = std::u16string(Value);
    }
  }
  static TFactory MakeFactory() {
    if constexpr (std::is_constructible_v<T, TComponent*> && !std::is_abstract_v<T>)
      return [](TComponent* Owner) -> TComponent* { return TComponent::Create<T>(Owner); };
    else
      return nullptr;
  }
  // A property whose setter takes the value read as an N.
  template <class N, class F>
  void AddNumber(std::u16string Name, TPropKind Kind, std::vector<std::u16string> Idents, F Setter) {
    Add(std::move(Name), Kind, std::move(Idents),
        [Setter](T& C, const TPropValue& V) { std::invoke(Setter, C, static_cast<N>(V.Integer)); });
  }
  template <class F>
  TClassOf& Add(std::u16string Name, TPropKind Kind, std::vector<std::u16string> Idents, F Setter) {
    TPropertyDescriptor P;
    P.Name = std::move(Name);
    P.Kind = Kind;
    P.Idents = std::move(Idents);
    P.Setter = [Setter](TObject& C, const TPropValue& V) { Setter(Cast(C), V); };
    AddProperty(std::move(P));
    return *this;
  }
};

// The process-wide class registry. A descriptor must outlive its
// registration; registering a name again replaces the earlier class.
void RegisterClass(const TClassDescriptor& Class);
void UnregisterClass(const TClassDescriptor& Class);
const TClassDescriptor* FindClass(std::u16string_view ClassName);
// The first registered class describing exactly Component's C++ class, or
// nullptr.
const TClassDescriptor* FindClassOf(const TComponent& Component);

// Reads a form description into Root, an object of RootClass (the root's
// class name in the text must be RootClass's). Every component read is
// created with Root as its owner, gets its Name right after creation, the
// root field of that name and then its properties in stored order. All of
// them, and the root, stay in csLoading until the text is read; then
// Loaded runs on the root and on every created component in creation
// order: a Loaded that raises does not stop the others, and the first
// exception is re-raised once all ran.
//
// References to components are resolved once the whole text is read,
// before any Loaded, in the order they were read.
//
// An unknown class, property, identifier, method or component, a value of
// the wrong kind or a malformed line raises EReadError naming the line;
// the components created so far are freed and the root's fields cleared.
void ReadComponentText(TComponent& Root, const TClassDescriptor& RootClass, std::u16string_view Text);

}  // namespace qrv::host
