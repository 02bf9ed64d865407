#include "Shader.h"

#include <stdexcept>

Shader::Shader(const std::string& shaderName, const std::string& shaderPreamble)
    : name(shaderName), preamble(shaderPreamble) {}

Shader::~Shader() {}

void Shader::rebuild() {}
void Shader::bind(bool) {}
void Shader::unbind() {}
void Shader::setUniform(const std::string&, float) {}
void Shader::setUniform(const std::string&, float, float) {}
void Shader::setUniform(const std::string&, int) {}
void Shader::setUniformMatrix3(const std::string&, const float*) {}

std::string readFile(const std::string& path) { throw std::runtime_error("readFile: not built yet: " + path); }
