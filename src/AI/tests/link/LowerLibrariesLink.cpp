// Linked with every object of the AI's lowest libraries (the foundation and the logic machines)
// and nothing of the AI above them: the build fails if any of their code reaches upward.
int main()
{
    return 0;
}
