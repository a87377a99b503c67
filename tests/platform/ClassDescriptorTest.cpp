#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "ClassDescriptor.h"
#include "KeyValueCoding.h"

using namespace platform;

namespace {

enum class Tint : int32_t { Red = 1, Blue = -2 };

class Shape : public Object {
public:
    PLATFORM_DECLARE_CLASS()
    virtual std::string name() const { return "shape"; }
    bool isFilled() const { return m_filled; }
    int32_t delta() const { return -1; }
    uint32_t big32() const { return 0xFFFFFFFFu; }
    int64_t id() const { return m_id; }
    uint64_t huge() const { return 0xFFFFFFFFFFFFFFFFull; }
    double area() const { return 2.5; }
    int16_t small() const { return -7; }
    Tint tint() const { return Tint::Blue; }
    std::optional<int64_t> maybe() const { return m_maybe; }
    Value extra() const { return Value(Dictionary{{"k", Value("v")}}); }

    void touch() { ++touched; }
    bool matches(const Value& a) { return a == Value(m_id); }
    Value join(const Value& a, const Value& b, const Value& c, const Value& d) const {
        return Value(a.description() + b.description() + c.description() + d.description());
    }

    int64_t m_id = 42;
    bool m_filled = true;
    std::optional<int64_t> m_maybe;
    int touched = 0;
};

class Circle : public Shape {
public:
    PLATFORM_DECLARE_CLASS()
    std::string name() const override { return "circle"; }
    double radius() const { return 1.5; }
};

class Stranger : public Object {
public:
    PLATFORM_DECLARE_CLASS()
    int64_t id() const { return 7; }
};

int64_t shapeCount(int64_t base) { return base + 1; }
int64_t circleCount(int64_t base) { return base + 2; }

const ClassDescriptor& Shape::staticClass() {
    static const ClassDescriptor& d = ClassBuilder<Shape>("TestShape", &Object::staticClass())
                                          .getter<&Shape::name>("name")
                                          .getter<&Shape::isFilled>("isFilled")
                                          .getter<&Shape::delta>("delta")
                                          .getter<&Shape::big32>("big32")
                                          .getter<&Shape::id>("id")
                                          .getter<&Shape::huge>("huge")
                                          .getter<&Shape::area>("area")
                                          .getter<&Shape::small>("small")
                                          .getter<&Shape::tint>("tint")
                                          .getter<&Shape::maybe>("maybe")
                                          .getter<&Shape::extra>("extra")
                                          .getter<&Shape::m_id>("idField")
                                          .getter("idPlusOne", [](const Shape& s) { return s.id() + 1; })
                                          .method<&Shape::touch>("touch")
                                          .method<&Shape::matches>("matches:")
                                          .method<&Shape::join>("join:::")
                                          .method("twice:", [](Shape&, const Value& a) { return Value(a.longLongValue() * 2); })
                                          .classHook("count", &shapeCount)
                                          .build();
    return d;
}

const ClassDescriptor& Circle::staticClass() {
    static const ClassDescriptor& d = ClassBuilder<Circle>("TestCircle", &Shape::staticClass())
                                          .getter<&Circle::radius>("radius")
                                          .getter("id", [](const Circle&) { return int64_t{99}; })
                                          .classHook("count", &circleCount)
                                          .build();
    return d;
}

const ClassDescriptor& Stranger::staticClass() {
    static const ClassDescriptor& d =
        ClassBuilder<Stranger>("TestStranger", &Object::staticClass()).getter<&Stranger::id>("id").build();
    return d;
}

}  // namespace

TEST(ClassDescriptor, IdentityAndInheritance) {
    Circle c;
    Shape s;
    EXPECT_EQ(&c.classDescriptor(), &Circle::staticClass());
    EXPECT_EQ(c.classDescriptor().superclass(), &Shape::staticClass());
    EXPECT_EQ(Shape::staticClass().superclass(), &Object::staticClass());
    EXPECT_TRUE(c.isKindOf(Shape::staticClass()));
    EXPECT_TRUE(c.isKindOf(Circle::staticClass()));
    EXPECT_TRUE(c.isKindOf(Object::staticClass()));
    EXPECT_FALSE(s.isKindOf(Circle::staticClass()));
    EXPECT_FALSE(c.isMemberOf(Shape::staticClass()));
    EXPECT_TRUE(c.isMemberOf(Circle::staticClass()));
    EXPECT_TRUE(Shape::staticClass().isSubclassOf(Shape::staticClass()));
    EXPECT_FALSE(Stranger::staticClass().isSubclassOf(Shape::staticClass()));
    EXPECT_EQ(ClassDescriptor::named("TestCircle"), &Circle::staticClass());
    EXPECT_EQ(ClassDescriptor::named("Object"), &Object::staticClass());
    EXPECT_EQ(ClassDescriptor::named("NoSuchClass"), nullptr);
    EXPECT_EQ(c.description().rfind("<TestCircle: 0x", 0), 0u) << c.description();
}

TEST(ClassDescriptor, GetterKindsAndTypedReads) {
    Shape s;
    const ClassDescriptor& d = Shape::staticClass();
    struct Case {
        const char* name;
        ResultKind kind;
        Value boxed;
        int64_t asInt;
    } cases[] = {
        {"name", ResultKind::String, Value("shape"), 0},
        {"isFilled", ResultKind::Bool, Value(true), 1},
        {"delta", ResultKind::Int32, Value(-1), -1},  // sign-extended, not 4294967295
        {"big32", ResultKind::UInt32, Value(int64_t{4294967295}), 4294967295},
        {"id", ResultKind::Int64, Value(42), 42},
        {"huge", ResultKind::UInt64, Value(uint64_t{0xFFFFFFFFFFFFFFFFull}), -1},
        {"area", ResultKind::Double, Value(2.5), 2},
        {"small", ResultKind::Other, Value(-7), -7},
        {"tint", ResultKind::Int32, Value(-2), -2},
        {"maybe", ResultKind::Object, Value(), 0},
        {"idField", ResultKind::Int64, Value(42), 42},
        {"idPlusOne", ResultKind::Int64, Value(43), 43},
        {"description", ResultKind::String, Value(s.description()), 0},
    };
    for (const auto& c : cases) {
        const Member* m = d.findGetter(c.name);
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_EQ(m->kind(), c.kind) << c.name << " is " << resultKindName(m->kind());
        EXPECT_EQ(m->valueFrom(s), c.boxed) << c.name;
        EXPECT_EQ(m->int64From(s), c.asInt) << c.name;
    }
    EXPECT_EQ(d.findGetter("huge")->valueFrom(s).kind(), Value::Kind::UInt);
    EXPECT_EQ(d.findGetter("huge")->uint64From(s), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_DOUBLE_EQ(d.findGetter("area")->doubleFrom(s), 2.5);
    EXPECT_TRUE(d.findGetter("isFilled")->boolFrom(s));
    s.m_filled = false;
    EXPECT_FALSE(d.findGetter("isFilled")->boolFrom(s));
    s.m_maybe = 5;
    EXPECT_EQ(d.findGetter("maybe")->valueFrom(s), Value(5));
    EXPECT_EQ(d.findGetter("extra")->valueFrom(s).dictionary().get("k"), Value("v"));
    EXPECT_EQ(d.findGetter("noSuchGetter"), nullptr);
}

TEST(ClassDescriptor, LookupFollowsSuperclassesAndOverrides) {
    Circle c;
    const ClassDescriptor& d = Circle::staticClass();
    // Inherited entry dispatches to the virtual override.
    EXPECT_EQ(d.findGetter("name")->valueFrom(c), Value("circle"));
    EXPECT_EQ(&d.findGetter("name")->owner(), &Shape::staticClass());
    // Own entry hides the superclass's.
    EXPECT_EQ(d.findGetter("id")->valueFrom(c), Value(99));
    EXPECT_EQ(Shape::staticClass().findGetter("id")->valueFrom(c), Value(42));
    EXPECT_EQ(d.findGetter("radius")->kind(), ResultKind::Double);
    EXPECT_EQ(Shape::staticClass().findGetter("radius"), nullptr);
    EXPECT_TRUE(c.respondsTo("touch"));
    EXPECT_TRUE(c.respondsTo("hash"));
    EXPECT_FALSE(Shape().respondsTo("radius"));
}

TEST(ClassDescriptor, MemberOfAnotherClassAnswersNothing) {
    Stranger x;
    const Member* shapeId = Shape::staticClass().findGetter("id");
    EXPECT_FALSE(shapeId->appliesTo(x));
    EXPECT_TRUE(shapeId->valueFrom(x).isNull());
    EXPECT_EQ(shapeId->int64From(x), 0);
    EXPECT_FALSE(Shape::staticClass().findGetter("isFilled")->boolFrom(x));
    EXPECT_EQ(Shape::staticClass().findGetter("area")->doubleFrom(x), 0);
    EXPECT_TRUE(Shape::staticClass().findMember("touch")->perform(x).isNull());
    // A subclass instance is fine.
    Circle c;
    EXPECT_EQ(shapeId->int64From(c), 42);
}

TEST(ClassDescriptor, MethodsWithArguments) {
    Shape s;
    const ClassDescriptor& d = Shape::staticClass();
    const Member* touch = d.findMember("touch");
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(touch->kind(), ResultKind::Void);
    EXPECT_EQ(touch->arity(), 0u);
    EXPECT_FALSE(touch->isGetter());
    EXPECT_EQ(d.findGetter("touch"), nullptr);
    EXPECT_TRUE(touch->perform(s).isNull());
    EXPECT_EQ(s.touched, 1);

    const Member* matches = d.findMember("matches:");
    EXPECT_EQ(matches->kind(), ResultKind::Bool);
    EXPECT_EQ(matches->arity(), 1u);
    Value yes[] = {Value(42)};
    EXPECT_EQ(matches->perform(s, yes), Value(true));
    EXPECT_EQ(matches->perform(s), Value(false));  // missing argument is null

    const Member* join = d.findMember("join:::");
    EXPECT_EQ(join->arity(), 4u);
    Value args[] = {Value("a"), Value(1), Value("c"), Value(2), Value("ignored")};
    EXPECT_EQ(join->perform(s, args), Value("a1c2"));

    Value three[] = {Value(3)};
    EXPECT_EQ(d.findMember("twice:")->perform(s, three), Value(6));
    // Getters can be performed too.
    EXPECT_EQ(d.findMember("id")->perform(s), Value(42));
}

TEST(ClassDescriptor, ClassHooksAreInheritedAndTypeChecked) {
    auto* shape = Shape::staticClass().findClassHook<int64_t(int64_t)>("count");
    auto* circle = Circle::staticClass().findClassHook<int64_t(int64_t)>("count");
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(shape(10), 11);
    EXPECT_EQ(circle(10), 12);
    EXPECT_EQ(Shape::staticClass().findClassHook<int64_t(int)>("count"), nullptr);
    EXPECT_EQ(Stranger::staticClass().findClassHook<int64_t(int64_t)>("count"), nullptr);
    EXPECT_EQ(Shape::staticClass().findClassHook<int64_t(int64_t)>("other"), nullptr);
}

TEST(KeyValueCoding, ObjectsDictionariesAndCollections) {
    auto shape = std::make_shared<Shape>();
    auto circle = std::make_shared<Circle>();
    Value s(shape), c(circle);
    EXPECT_EQ(valueForKey(s, "name"), Value("shape"));
    EXPECT_EQ(valueForKey(c, "name"), Value("circle"));
    EXPECT_EQ(valueForKey(s, "self"), s);
    EXPECT_TRUE(valueForKey(s, "missing").isNull());
    EXPECT_TRUE(valueForKey(s, "touch").isNull());  // a void method is no getter
    EXPECT_EQ(shape->touched, 0);

    Value dict(Dictionary{{"shape", s}, {"n", Value(3)}, {"inner", Value(Dictionary{{"x", Value("y")}})}});
    EXPECT_EQ(valueForKey(dict, "n"), Value(3));
    EXPECT_TRUE(valueForKey(dict, "absent").isNull());
    EXPECT_EQ(valueForKeyPath(dict, "inner.x"), Value("y"));
    EXPECT_EQ(valueForKeyPath(dict, "shape.name"), Value("shape"));
    EXPECT_EQ(valueForKeyPath(dict, "shape.extra.k"), Value("v"));
    EXPECT_EQ(valueForKeyPath(dict, "self.n"), Value(3));
    EXPECT_TRUE(valueForKeyPath(dict, "n.x").isNull());
    EXPECT_TRUE(valueForKeyPath(dict, "inner.").isNull());
    EXPECT_TRUE(valueForKeyPath(dict, ".n").isNull());
    EXPECT_TRUE(valueForKeyPath(Value(), "a.b").isNull());
    EXPECT_TRUE(valueForKey(Value(5), "n").isNull());

    Value array(Array{s, c, Value(Dictionary{})});
    EXPECT_EQ(valueForKey(array, "name"), Value(Array{Value("shape"), Value("circle"), Value()}));
    EXPECT_EQ(valueForKeyPath(array, "extra.k"), Value(Array{Value("v"), Value("v"), Value()}));
    Value set(ValueSet{s, c, Value(Dictionary{})});
    EXPECT_EQ(valueForKey(set, "isFilled"), Value(ValueSet{Value(true)}));
}

namespace {
class Chatty : public Shape {
public:
    PLATFORM_DECLARE_CLASS()
    Value valueForUndefinedKey(std::string_view key) const override { return Value("undefined:" + std::string(key)); }
    Value valueForKeyPath(std::string_view path) const override {
        if (path.rfind("meta.", 0) == 0) return Value("meta:" + std::string(path.substr(5)));
        return Shape::valueForKeyPath(path);
    }
};
const ClassDescriptor& Chatty::staticClass() {
    static const ClassDescriptor& d = ClassBuilder<Chatty>("TestChatty", &Shape::staticClass()).build();
    return d;
}
}  // namespace

TEST(KeyValueCoding, ClassesOverrideUndefinedKeysAndPaths) {
    Value v(std::make_shared<Chatty>());
    EXPECT_EQ(valueForKey(v, "nope"), Value("undefined:nope"));
    EXPECT_EQ(valueForKey(v, "id"), Value(42));
    EXPECT_EQ(valueForKeyPath(v, "meta.Rating"), Value("meta:Rating"));
    EXPECT_EQ(valueForKeyPath(v, "extra.k"), Value("v"));
    EXPECT_EQ(valueForKeyPath(v, "self.meta.x"), Value("meta:x"));
    EXPECT_EQ(valueForKeyPath(Value(Array{v}), "meta.x"), Value(Array{Value("meta:x")}));
}

namespace {
class Lazy : public Object {
public:
    PLATFORM_DECLARE_CLASS()
    int64_t n() const { return 1; }
};
const ClassDescriptor& Lazy::staticClass() {
    static const ClassDescriptor& d = ClassBuilder<Lazy>("TestLazy", &Object::staticClass()).getter<&Lazy::n>("n").build();
    return d;
}
}  // namespace

namespace {
class Eager : public Object {
public:
    PLATFORM_DECLARE_CLASS()
};
const ClassDescriptor& Eager::staticClass() {
    static const ClassDescriptor& d = ClassBuilder<Eager>("TestEager", &Object::staticClass()).build();
    return d;
}
PLATFORM_REGISTER_CLASS(Eager)
}  // namespace

TEST(ClassDescriptor, RegisteredAtStartUp) {
    // Looked up by name only: nothing else here has touched the class.
    const ClassDescriptor* d = ClassDescriptor::named("TestEager");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->superclass(), &Object::staticClass());
}

TEST(ClassDescriptorConcurrent, FirstUseAndLookupFromManyThreads) {
    std::atomic<bool> go{false};
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            Lazy l;
            for (int k = 0; k < 200; ++k) {
                const ClassDescriptor* d = ClassDescriptor::named("TestLazy");
                if (d && d != &Lazy::staticClass()) return;
                if (l.classDescriptor().findGetter("n")->int64From(l) != 1) return;
                if (valueForKey(Value(std::make_shared<Lazy>()), "n") != Value(1)) return;
            }
            ok.fetch_add(1);
        });
    }
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 8);
}
