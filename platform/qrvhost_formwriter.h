// Writer of stored form descriptions: the text ReadComponentText
// (qrvhost_formreader.h) reads back into the same components.
//
// A property is written when its descriptor has a getter and the getter
// says so (its value is not the default, and it is to be stored); events
// have no getter and are never written. Properties come in descriptor
// order, a parent class's before its subclass's; a subclass's property
// replaces its parent's of the same name. Texts are quoted, with
// characters below 32 as #nnn; a component is written by its name.
#pragma once

#include <string>

#include "platform/qrvhost_classes.h"

namespace qrv::host {

class TClassDescriptor;

// Root, an object of RootClass, with the components it owns whose classes
// are registered (FindClassOf), each as an object at the root's level in
// the owner's order. A component property names the root or a component
// the root owns; one naming anything else is left out.
std::u16string WriteComponentText(TComponent& Root, const TClassDescriptor& RootClass);

}  // namespace qrv::host
